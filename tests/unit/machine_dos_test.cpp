// The DOS services: INT 21h rows with their carry flag and error codes, and files on the
// host by DOS name.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "machine/dos/dos.h"
#include "machine/dos/host_files.h"
#include "machine/kernel/machine.h"
#include "machine/text/cp932.h"
#include "tests/support/world.h"

namespace tavik::test {
namespace {

constexpr uint16_t kScratch = 0x5000;  // guest memory the tests hand to DOS

// Places a NUL-terminated text at kScratch:0000.
FarPtr text_at(Machine& m, std::string_view s) {
  // Each call writes at offset 0 over the text before it, so only one name can be held for DOS at
  // a time.
  m.mem.write_block(FarPtr(kScratch, 0),
                    std::span(reinterpret_cast<const uint8_t*>(s.data()), s.size()));
  // A string_view carries no terminator, so the zero is written separately: "song.m" puts it at
  // offset 6. Without it, a short name placed after the 200-letter one would run on into the old
  // letters.
  m.mem.write8(FarPtr(kScratch, static_cast<uint16_t>(s.size())), 0);
  return FarPtr(kScratch, 0);
}

Regs call21(Machine& m, uint16_t ax, Regs r = {}) {
  r.ax = ax;
  m.interrupt(0x21, r);
  return r;
}

Regs with_name(Machine& m, std::string_view name) {
  Regs r;
  const FarPtr p = text_at(m, name);
  r.ds = p.seg;
  r.dx = p.off;
  return r;
}

// The rows run in order on one machine, with one file and one subdirectory on the host to tell
// present, missing and directory names apart.
TEST(MachineInt21, RowsReportThroughCarryAndAx) {
  World w;
  Machine& m = w.machine;
  w.write_file("song.m", {1, 2, 3});
  std::filesystem::create_directory(w.dir() / "sub");

  struct Case {
    const char* what;
    uint16_t ax;
    // A plain function pointer, so the lambdas in the table can capture nothing and get the
    // machine as an argument.
    Regs (*setup)(Machine& m);
    bool carry;
    uint16_t ax_out;  // checked when carry is set
  };
  const Case cases[] = {
      {"unknown function", 0xE000, [](Machine&) { return Regs{}; }, true, 1},
      {"open for writing", 0x3D01, [](Machine& m) { return with_name(m, "song.m"); }, true, 5},
      {"open read-write", 0x3D02, [](Machine& m) { return with_name(m, "song.m"); }, true, 5},
      {"open a missing file", 0x3D00, [](Machine& m) { return with_name(m, "none.m"); }, true, 2},
      {"open in a missing dir", 0x3D00, [](Machine& m) { return with_name(m, "no\\x.m"); }, true,
       3},
      {"open a directory", 0x3D00, [](Machine& m) { return with_name(m, "sub"); }, true, 5},
      {"open a name longer than a path", 0x3D00,
       [](Machine& m) { return with_name(m, std::string(200, 'a')); }, true, 3},
      {"open on drive D:", 0x3D00, [](Machine& m) { return with_name(m, "D:song.m"); }, true, 3},
      {"close a bad handle", 0x3E00,
       [](Machine&) {
         Regs r;
         // Every open in this table is refused, so no row leaves a file open that handle 9 could
         // name.
         r.bx = 9;
         return r;
       },
       true, 6},
      {"read a bad handle", 0x3F00,
       [](Machine&) {
         Regs r;
         r.bx = 9;
         return r;
       },
       true, 6},
      {"seek a bad handle", 0x4200,
       [](Machine&) {
         Regs r;
         r.bx = 9;
         return r;
       },
       true, 6},
      {"attributes of a missing file", 0x4300, [](Machine& m) { return with_name(m, "none.m"); },
       true, 2},
      {"set attributes", 0x4301, [](Machine& m) { return with_name(m, "song.m"); }, true, 5},
      {"free a non-block", 0x4900,
       [](Machine&) {
         Regs r;
         // No allocated block begins at this segment, which is what error 9 reports for both
         // freeing and resizing.
         r.es = 0x7000;
         return r;
       },
       true, 9},
      {"resize a non-block", 0x4A00,
       [](Machine&) {
         Regs r;
         r.es = 0x7000;
         return r;
       },
       true, 9},
      {"directory of drive A:", 0x4700,
       [](Machine&) {
         Regs r;
         // This service counts drives from 1 (A: is 1, C: is 3), while 19h counts from 0 and
         // answers 2 for C:.
         r.dx = 1;
         return r;
       },
       true, 15},
      {"allocate", 0x4800,
       [](Machine&) {
         Regs r;
         // Sizes are in paragraphs of 16 bytes, so this asks for 256 bytes.
         r.bx = 0x10;
         return r;
       },
       false, 0},
      {"attributes of a file", 0x4300, [](Machine& m) { return with_name(m, "song.m"); }, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Regs in = c.setup(m);
    in.set_carry(!c.carry);  // the row must set or clear it itself
    Regs out = call21(m, c.ax, in);
    EXPECT_EQ(out.carry(), c.carry);
    // On success AX is a result of the service, such as the segment of the new block, so it is
    // compared only for the rows that fail.
    if (c.carry) {
      EXPECT_EQ(out.ax, c.ax_out);
    }
  }

  // Services that do not report through the carry flag leave it as it was.
  for (uint16_t ax : {uint16_t{0x1900}, uint16_t{0x3560}, uint16_t{0x2561}}) {
    Regs in;
    // Carry goes in set, so a service that cleared it on success would be caught here.
    in.set_carry(true);
    EXPECT_TRUE(call21(m, ax, in).carry()) << std::hex << ax;
  }
}

TEST(MachineInt21, VectorsMemoryAndDrive) {
  World w;
  Machine& m = w.machine;
  EXPECT_EQ(call21(m, 0x1900).al(), 2);  // C:

  Regs set;
  set.ds = 0x1234;
  set.dx = 0x5678;
  call21(m, 0x2560, set);
  // The vector is set from DS:DX and must read back the same both from the machine directly and
  // through 35h, which answers in ES:BX.
  EXPECT_EQ(m.vector(0x60), FarPtr(0x1234, 0x5678));
  const Regs got = call21(m, 0x3560);
  EXPECT_EQ(got.es, 0x1234);
  EXPECT_EQ(got.bx, 0x5678);

  Regs alloc;
  alloc.bx = 0x100;
  const Regs a = call21(m, 0x4800, alloc);
  ASSERT_FALSE(a.carry());
  // 100h paragraphs of 16 bytes are 1000h bytes.
  EXPECT_EQ(m.dos.block_of(a.ax)->requested_bytes, 0x1000u);
  Regs big;
  // FFFFh paragraphs are nearly a megabyte, more than the arena can ever give, so the request must
  // fail and report what is left.
  big.bx = 0xFFFF;
  const Regs fail = call21(m, 0x4800, big);
  EXPECT_TRUE(fail.carry());
  EXPECT_EQ(fail.ax, 8);
  EXPECT_EQ(fail.bx, m.dos.arena().back().paragraphs);  // the largest free block

  Regs grow;
  grow.es = a.ax;
  grow.bx = 0xFFFF;
  const Regs g = call21(m, 0x4A00, grow);
  EXPECT_TRUE(g.carry());
  EXPECT_EQ(g.ax, 8);
  // The block could grow over its own 100h paragraphs, the one-paragraph header of the free block
  // behind it, and that block's contents. With 8000h paragraphs free, the answer would be 8101h.
  EXPECT_EQ(g.bx, 0x100 + 1 + m.dos.arena().back().paragraphs);
  Regs fr;
  fr.es = a.ax;
  EXPECT_FALSE(call21(m, 0x4900, fr).carry());
  // The freed block must merge with the free one behind it, leaving a single block that spans the
  // arena.
  EXPECT_EQ(m.dos.arena().size(), 1u);
}

TEST(MachineInt21, OpenReadSeekThroughRegisters) {
  World w;
  Machine& m = w.machine;
  std::vector<uint8_t> data(300);
  // Each byte is its own offset modulo 256, so a value read back shows where it came from: offset
  // 290 holds 34 and offset 299 holds 43.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i);
  w.write_file("data.bin", data);

  const Regs open = call21(m, 0x3D00, with_name(m, "DATA.BIN"));
  ASSERT_FALSE(open.carry());
  EXPECT_EQ(open.ax, Dos::kFirstFileHandle);
  const uint16_t h = open.ax;

  // Seek to 290 from the start (CX:DX), then read 20: ten bytes are left.
  Regs seek;
  seek.bx = h;
  seek.cx = 0;
  seek.dx = 290;
  const Regs s = call21(m, 0x4200, seek);
  // The new position comes back in DX:AX, and 290 fits in the low word.
  EXPECT_EQ(s.dx, 0);
  EXPECT_EQ(s.ax, 290);
  Regs rd;
  rd.bx = h;
  rd.cx = 20;
  rd.ds = 0x6000;
  rd.dx = 0xFFFC;  // the read wraps in its segment
  const Regs r = call21(m, 0x3F00, rd);
  EXPECT_FALSE(r.carry());
  EXPECT_EQ(r.ax, 10);
  EXPECT_EQ(m.mem.read8(FarPtr(0x6000, 0xFFFC)), 290 % 256);
  // The ten bytes fill FFFCh to FFFFh, which takes four, and go on at 0000h for the other six, so
  // the last one lands at 0005h of the same segment.
  EXPECT_EQ(m.mem.read8(FarPtr(0x6000, 0x0005)), 299 % 256);
  EXPECT_EQ(call21(m, 0x3F00, rd).ax, 0);  // at the end: nothing, no error

  // From the end, backwards (CX:DX = -300), then before the start.
  seek.cx = 0xFFFF;
  // CX:DX is one signed 32-bit offset: -300 is FFFFh:FED4h. From the end of a 300-byte file, that
  // is exactly position 0.
  seek.dx = static_cast<uint16_t>(-300);
  EXPECT_EQ(call21(m, 0x4202, seek).ax, 0);
  // One byte further back would be position -1, which must be refused without moving the file
  // pointer.
  seek.dx = static_cast<uint16_t>(-301);
  const Regs before = call21(m, 0x4202, seek);
  EXPECT_TRUE(before.carry());
  // The high word has to be cleared as well, or the offset would be FFFF0005h, that is -65531.
  seek.cx = 0;
  seek.dx = 5;
  const Regs cur = call21(m, 0x4201, seek);  // still at 0 after the refused seek
  EXPECT_EQ(cur.ax, 5);

  Regs cl;
  cl.bx = h;
  EXPECT_FALSE(call21(m, 0x3E00, cl).carry());
  // The first close gave the handle up, so closing it again is an error.
  EXPECT_TRUE(call21(m, 0x3E00, cl).carry());
}

// Makes a file on the host with the given UTF-8 name and contents.
void host_file(const std::filesystem::path& p, std::string_view contents) {
  std::filesystem::create_directories(p.parent_path());
  // The stream is a temporary that closes at the end of this statement, so the contents are on the
  // disk before DOS opens the file.
  std::ofstream(p, std::ios::binary) << contents;
}

// Opens, reads at most 100 bytes through guest memory, and closes again. A failed open gives an
// empty string, so callers need the error to tell it from an empty file; the error comes from the
// open alone.
std::string contents_via_dos(Machine& m, std::string_view name_cp932, DosError* e) {
  auto h = m.dos.open(name_cp932, e);
  if (!h) return "";
  const uint16_t n = m.dos.read(*h, FarPtr(0x6000, 0), 100);
  m.dos.close(*h);
  const std::vector<uint8_t> b = m.mem.read_vector(FarPtr(0x6000, 0), n);
  return std::string(b.begin(), b.end());
}

TEST(MachineFiles, NamesResolveAsDosDoes) {
  World w;
  Machine& m = w.machine;
  const std::filesystem::path d = w.dir();
  host_file(d / "Song.M", "song");
  host_file(d / "Sub" / "Inner.Dat", "inner");
  host_file(d / "a.txt", "lower");
  // This needs a host file system that tells case apart; otherwise it would overwrite a.txt. "A"
  // sorts before "a" in byte order, so this file is the one that the mixed spelling a.TXT finds.
  host_file(d / "A.TXT", "upper");
  host_file(d / "曲.m", "kyoku");
  host_file(d / "ソ" / "表.m", "so-hyou");  // both have 5Ch as their second byte in CP932
  ASSERT_EQ(sj("ソ"), "\x83\x5C");

  // The scratch directory as DOS sees it from C:.
  std::string dos_dir = d.string().substr(1);
  // C: stands for the root of the host's file system. With its leading slash dropped, /tmp/x
  // becomes tmp\x, ready to follow "C:\".
  std::replace(dos_dir.begin(), dos_dir.end(), '/', '\\');

  struct Case {
    std::string name;
    std::string contents;  // empty: not found, with `error`
    DosError error = DosError::kNone;
  };
  const Case cases[] = {
      {"Song.M", "song"},
      {"song.m", "song"},
      {"SONG.M", "song"},
      {"sub\\inner.dat", "inner"},
      {"SUB/INNER.DAT", "inner"},
      {".\\sub\\..\\song.m", "song"},
      {"C:\\" + dos_dir + "\\song.m", "song"},
      {"c:/" + dos_dir + "/Sub/Inner.Dat", "inner"},
      {"C:song.m", "song"},  // C: with no directory: the current one
      {"a.txt", "lower"},    // an exact match wins over a folded one
      {"A.TXT", "upper"},
      {"a.TXT", "upper"},  // folded: the first of the matches in byte order
      {sj("曲.m"), "kyoku"},
      {sj("ソ\\表.m"), "so-hyou"},
      {"D:song.m", "", DosError::kPathNotFound},
      {"nothere.m", "", DosError::kFileNotFound},
      {"nodir\\song.m", "", DosError::kPathNotFound},
      {"song.m\\x", "", DosError::kPathNotFound},
      {"sub", "", DosError::kAccessDenied},
      {"", "", DosError::kFileNotFound},
      {"\x81\x7F.m", "", DosError::kFileNotFound},  // no UTF-8 form
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts as an error that no row expects, so a successful open must itself write kNone.
    DosError e = DosError::kInvalidFunction;
    EXPECT_EQ(contents_via_dos(m, c.name, &e), c.contents);
    EXPECT_EQ(e, c.error);
  }

  // 10h is the directory attribute and 20h the archive attribute of an ordinary file.
  EXPECT_EQ(m.dos.attributes("sub").value(), 0x10);
  EXPECT_EQ(m.dos.attributes("song.m").value(), 0x20);
  // The host path carries the spelling found on the disk, not the one DOS was given.
  EXPECT_EQ(m.dos.host_path("SUB\\INNER.DAT").value(), (d / "Sub" / "Inner.Dat").string());
}

TEST(MachineFiles, CurrentDirectoryInCp932) {
  World w;
  Machine& m = w.machine;
  const std::filesystem::path sub = w.dir() / "曲";
  std::filesystem::create_directory(sub);
  // DOS takes its current directory from the host process, so moving the process is enough to
  // change it.
  std::filesystem::current_path(sub);
  std::string expected = sub.string().substr(1);
  std::replace(expected.begin(), expected.end(), '/', '\\');
  // Lengths below count CP932 bytes: 曲 takes three bytes in UTF-8 but two here.
  expected = utf8_to_cp932(expected).value();
  EXPECT_EQ(m.dos.current_directory(), expected);

  Regs r;
  r.dx = 3;  // C:
  r.ds = 0x6000;
  r.si = 0x0010;
  // The pattern makes untouched bytes visible. On zeroed memory the check for the terminator would
  // pass even if DOS wrote none.
  m.mem.fill_untracked(FarPtr(0x6000, 0), 0x100, 0xEE);
  const Regs out = call21(m, 0x4700, r);
  EXPECT_FALSE(out.carry());
  // The path and its terminator must fit in the 64 bytes, so the scratch directory's path may have
  // at most 63 bytes in CP932.
  EXPECT_EQ(m.mem.read_cstring(FarPtr(0x6000, 0x10), 64), expected);
  EXPECT_EQ(m.mem.read8(FarPtr(0x6000, static_cast<uint16_t>(0x10 + expected.size()))), 0);
  // Never more than the 64 bytes of the buffer.
  EXPECT_EQ(m.mem.read8(FarPtr(0x6000, 0x10 + 64)), 0xEE);
}

TEST(MachineFiles, ReadsAreJournalledAndHandlesCloseWithTheRun) {
  World w;
  Machine& m = w.machine;
  w.write_file("x.bin", std::vector<uint8_t>(40, 7));
  const uint64_t mark = m.mem.now();
  const uint16_t h = m.dos.open("x.bin").value();
  EXPECT_EQ(m.dos.file_length(h).value(), 40u);
  EXPECT_EQ(m.dos.read(h, FarPtr(0x6000, 0x10), 32), 32);
  // The read covers 32 bytes from 6000:0010, linear 60010h, so the end of what was written since
  // the mark is 60030h, one past the last byte.
  EXPECT_EQ(m.mem.written_end_since(mark, Linear(0x60000), 0x70000), 0x60030u);
  const uint16_t h2 = m.dos.open("x.bin").value();
  EXPECT_EQ(h2, h + 1);
  m.dos.close_all_files();
  DosError e = DosError::kNone;
  m.dos.read(h, FarPtr(0x6000, 0), 1, &e);
  EXPECT_EQ(e, DosError::kInvalidHandle);
  // Closing all files also frees the handle numbers, so the count begins again at the first one.
  EXPECT_EQ(m.dos.open("x.bin").value(), Dos::kFirstFileHandle);
}

// A host file system held in memory: DOS must find, list and read through it alone.
class MemoryHostFiles final : public HostFiles {
 public:
  std::map<std::string, std::string> files;  // absolute path -> contents
  // Directories are listed by hand: adding a file does not create its parent, which must be
  // inserted here too.
  std::set<std::string> dirs{"/"};

  std::optional<HostEntry> stat(const std::string& path) override {
    if (dirs.count(path) != 0) return HostEntry{true, false};
    if (files.count(path) != 0) return HostEntry{false, true};
    return std::nullopt;
  }
  std::optional<std::vector<std::string>> list(const std::string& dir) override {
    if (dirs.count(dir) == 0) return std::nullopt;
    std::vector<std::string> names;
    // The root already ends in a slash and must not get a second. For /game the prefix is
    // "/game/": /game/Song.M gives Song.M, while a path with another slash after the prefix lies
    // deeper and is left out.
    const std::string prefix = dir == "/" ? "/" : dir + "/";
    for (const auto& [path, bytes] : files)
      if (path.rfind(prefix, 0) == 0 && path.find('/', prefix.size()) == std::string::npos)
        names.push_back(path.substr(prefix.size()));
    return names;
  }
  std::unique_ptr<HostFile> open(const std::string& path, DosError* error) override {
    auto it = files.find(path);
    if (it == files.end()) {
      // A directory exists but cannot be opened as a file, so it gets a different error from a
      // name that is not there.
      set_error(error, dirs.count(path) != 0 ? DosError::kAccessDenied : DosError::kFileNotFound);
      return nullptr;
    }
    set_error(error, DosError::kNone);
    // The open file gets its own copy of the contents, so later changes to the map do not reach
    // it.
    return std::make_unique<Open>(it->second);
  }
  std::optional<std::string> current_directory() override { return "/game"; }

 private:
  struct Open final : HostFile {
    explicit Open(std::string bytes) : bytes(std::move(bytes)) {}
    std::optional<size_t> read_at(uint64_t position, std::span<uint8_t> dst) override {
      // Reading at or past the end is a success with zero bytes, not a failure. Testing it first
      // also keeps the unsigned subtraction below from wrapping around.
      if (position >= bytes.size()) return 0;
      const size_t n = std::min(dst.size(), static_cast<size_t>(bytes.size() - position));
      std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(position), n, dst.begin());
      return n;
    }
    std::optional<uint64_t> size() override { return bytes.size(); }
    std::string bytes;
  };
};

TEST(MachineFiles, TheHostIsReachedOnlyThroughTheInstalledFileSystem) {
  World w;
  Machine& m = w.machine;
  w.write_file("song.m", {1, 2, 3});  // on the real disk: must not be seen
  MemoryHostFiles memory;
  memory.dirs.insert("/game");
  memory.files["/game/Song.M"] = "in memory";
  std::vector<std::string> seen;
  WatchedHostFiles watched(memory, [&](const std::string& path) { seen.push_back(path); });
  m.dos.set_host_files(watched);

  DosError e = DosError::kInvalidFunction;
  // This has to be the first request after the file system is installed, because the list of seen
  // paths is compared whole and later calls would add to it.
  EXPECT_EQ(contents_via_dos(m, "SONG.M", &e), "in memory");
  EXPECT_EQ(e, DosError::kNone);
  // No exact match: the directory is listed, and the folded name looked up and opened.
  EXPECT_EQ(seen,
            (std::vector<std::string>{"/game/SONG.M", "/game", "/game/Song.M", "/game/Song.M"}));
  // DOS reports the directory without a drive or a leading backslash, so /game becomes "game".
  EXPECT_EQ(m.dos.current_directory(), "game");
  EXPECT_EQ(m.dos.attributes("\\game").value(), 0x10);
  // song.m is a file, so a path that goes through it as a directory fails on the path and not on
  // the last name.
  EXPECT_FALSE(m.dos.open("song.m\\x", &e));
  EXPECT_EQ(e, DosError::kPathNotFound);
  EXPECT_FALSE(m.dos.open("\\game", &e));
  EXPECT_EQ(e, DosError::kAccessDenied);
}

}  // namespace
}  // namespace tavik::test
