// The saved machine: the image round trip, refusal of every damaged image, and the file
// with its lock and its safe replacement.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "machine/dos/dos.h"
#include "machine/saved/saved_machine.h"
#include "tests/support/host_files.h"

namespace tavik::test {
namespace {

constexpr RoutineKind kKinds[] = {{kDosRoutine, Dos::int21}};

// A machine with something in every part of its state.
void fill(Machine& m) {
  m.mem.write8(FarPtr(0xF000, 0xFFFF), 0x5A);  // the last byte of memory
  const uint16_t seg = m.dos.allocate(0x40, 0x0008, 1000).value();
  m.mem.write16(FarPtr(seg, 0x0010), 0xBEEF);
  m.mem.write16(FarPtr(seg, 0x03FE), 0xCAFE);  // the last word of the block
  m.dos.set_block_name(seg, "PMD");
  m.register_routine(FarPtr(seg, 0x200).linear(), "standin", seg);
  m.set_vector(0x60, FarPtr(seg, 0x200));
  ResidentRecord r;
  r.name = "pmd";
  r.segment = seg;
  r.buffer_segment = 0x4321;
  r.buffer_bytes = 65520;
  r.vectors = {0x60, 0x61};
  r.saved_vectors = {FarPtr(0xF000, 0xFF53), FarPtr(1, 2)};
  r.state = ResidentState::kPlaying;
  r.song = {1, 2, 3, 0, 255};
  r.file = "曲.m";
  r.cut = true;
  r.options = {{"buffer", "100"}, {"old", ""}};
  r.extras = {{"tones", {9, 8, 7}}, {"empty", {}}};
  r.stop_run = 41;
  r.stop_moment = 0x1'0000'0002ull;
  m.residents["pmd"] = r;
  ResidentRecord idle;
  idle.name = "fmp";
  m.residents["fmp"] = idle;
  // A song that its buffer holds, which the image keeps as a place in memory.
  ResidentRecord in_buffer;
  in_buffer.name = "mmd";
  in_buffer.buffer_segment = seg;
  in_buffer.song = m.mem.read_vector(FarPtr(seg, 0), 0x20);
  m.residents["mmd"] = in_buffer;
  Regs in, out;
  in.ax = 0x0600;
  out.ds = 0x1111;
  out.dx = 0x2222;
  out.set_carry(true);
  m.call_log.push_back({0x60, in, out});
  m.call_log.push_back({0x21, out, in});
  m.run_serial = 42;
  m.dos.set_current_psp(0x0777);
  // The devices: a controller unmasked, both timers running, a byte of ADPCM memory.
  m.hardware.advance_to(1234);
  const std::pair<uint16_t, uint8_t> out8s[] = {{0x000A, 0xEF}, {0x0188, 0x26}, {0x018A, 0xC8},
                                                {0x0188, 0x27}, {0x018A, 0x2A}, {0x0077, 0x34},
                                                {0x0071, 0x10}, {0x0071, 0x00}, {0x018C, 0x00},
                                                {0x018E, 0x60}, {0x018C, 0x08}, {0x018E, 0x5A}};
  for (auto [port, value] : out8s) m.hardware.out8(port, value);
}

void expect_same(const Machine& a, const Machine& b) {
  EXPECT_TRUE(std::equal(a.mem.raw().begin(), a.mem.raw().end(), b.mem.raw().begin()));
  EXPECT_EQ(a.run_serial, b.run_serial);
  EXPECT_EQ(a.dos.current_psp(), b.dos.current_psp());
  ASSERT_EQ(a.routines().size(), b.routines().size());
  for (auto ia = a.routines().begin(), ib = b.routines().begin(); ia != a.routines().end();
       ++ia, ++ib) {
    EXPECT_EQ(ia->first, ib->first);
    EXPECT_EQ(ia->second.kind, ib->second.kind);
    EXPECT_EQ(ia->second.instance, ib->second.instance);
  }
  ASSERT_EQ(a.residents.size(), b.residents.size());
  for (const auto& [name, ra] : a.residents) {
    SCOPED_TRACE(name);
    const ResidentRecord& rb = b.residents.at(name);
    EXPECT_EQ(ra.name, rb.name);
    EXPECT_EQ(ra.segment, rb.segment);
    EXPECT_EQ(ra.buffer_segment, rb.buffer_segment);
    EXPECT_EQ(ra.buffer_bytes, rb.buffer_bytes);
    EXPECT_EQ(ra.vectors, rb.vectors);
    EXPECT_EQ(ra.saved_vectors, rb.saved_vectors);
    EXPECT_EQ(ra.state, rb.state);
    EXPECT_EQ(ra.song, rb.song);
    EXPECT_EQ(ra.file, rb.file);
    EXPECT_EQ(ra.cut, rb.cut);
    EXPECT_EQ(ra.options, rb.options);
    EXPECT_EQ(ra.extras, rb.extras);
    EXPECT_EQ(ra.stop_run, rb.stop_run);
    EXPECT_EQ(ra.stop_moment, rb.stop_moment);
  }
  ASSERT_EQ(a.call_log.size(), b.call_log.size());
  for (size_t i = 0; i < a.call_log.size(); ++i) {
    const CallRecord &x = a.call_log[i], &y = b.call_log[i];
    EXPECT_EQ(x.int_no, y.int_no);
    for (auto [p, q] : {std::pair{&x.in, &y.in}, std::pair{&x.out, &y.out}})
      EXPECT_EQ(std::tie(p->ax, p->bx, p->cx, p->dx, p->si, p->di, p->ds, p->es, p->flags),
                std::tie(q->ax, q->bx, q->cx, q->dx, q->si, q->di, q->ds, q->es, q->flags));
  }
}

TEST(MachineImage, RoundTripKeepsEveryPart) {
  Machine a(kKinds);
  fill(a);
  const std::string image = serialize_machine(a);
  Machine b(kKinds);
  deserialize_machine(image, b);
  expect_same(a, b);
  EXPECT_EQ(serialize_machine(b), image);
  // The devices go on where they were.
  EXPECT_EQ(b.hardware.now(), 1234u);
  EXPECT_EQ(b.hardware.next_event(), a.hardware.next_event());
  EXPECT_EQ(b.hardware.chip().synth().adpcm_memory().bytes()[0], 0x5A);
  // The loaded routine answers: the registry is live, not just stored.
  EXPECT_EQ(b.routine_at(FarPtr(0xF000, 0).linear()), nullptr);
  EXPECT_NE(b.routine_at(kDosEntry.linear()), nullptr);
}

// CRC-32C bit by bit.
uint32_t plain_crc32c(std::string_view s) {
  uint32_t crc = 0xFFFFFFFFu;
  for (char c : s) {
    crc ^= static_cast<uint8_t>(c);
    for (int k = 0; k < 8; ++k) crc = (crc & 1) ? (crc >> 1) ^ 0x82F63B78u : crc >> 1;
  }
  return ~crc;
}

TEST(MachineImage, EndsWithTheCrc32cOfWhatPrecedesIt) {
  EXPECT_EQ(machine_image_checksum("123456789"), 0xE3069283u);  // the check value of CRC-32C
  std::string odd(1000, '\0');
  for (size_t i = 0; i < odd.size(); ++i) odd[i] = static_cast<char>(i * 7 + 3);
  for (size_t at : {0, 1, 3})
    for (size_t n : {0, 1, 7, 8, 9, 990})
      EXPECT_EQ(machine_image_checksum(odd.substr(at, n)), plain_crc32c(odd.substr(at, n)))
          << at << " " << n;
}

TEST(MachineImage, ASongThatItsBufferHoldsIsKeptOnce) {
  Machine a(kKinds);
  const uint16_t buffer = a.dos.allocate(0x1000, 0x0008, 0xFFF0).value();
  std::vector<uint8_t> song(60000);
  for (size_t i = 0; i < song.size(); ++i) song[i] = static_cast<uint8_t>(i * 13 + 1);
  std::fill(song.begin() + 1000, song.begin() + 1100, 0);  // zero runs are not saved as such
  std::fill(song.end() - 50, song.end(), 0);
  a.mem.write_block(FarPtr(buffer, 0), song);
  ResidentRecord r;
  r.name = "pmd";
  r.buffer_segment = buffer;
  r.song = song;
  a.residents["pmd"] = r;
  const std::string once = serialize_machine(a);
  const size_t booted = serialize_machine(Machine(kKinds)).size();
  EXPECT_LT(once.size(), booted + song.size() + 1000);
  Machine b(kKinds);
  deserialize_machine(once, b);
  EXPECT_EQ(b.residents.at("pmd").song, song);

  // A buffer that no longer holds the song: the song keeps its own bytes.
  a.mem.write8(FarPtr(buffer, 59999), 0x55);
  const std::string twice = serialize_machine(a);
  EXPECT_GT(twice.size(), 2 * song.size());
  deserialize_machine(twice, b);
  EXPECT_EQ(b.residents.at("pmd").song, song);
}

// The image with its checksum made right again after a change, so the change itself is
// what is refused.
std::string resealed(std::string body_without_crc) {
  const uint32_t crc = plain_crc32c(body_without_crc);
  for (int i = 0; i < 4; ++i)
    body_without_crc.push_back(static_cast<char>((crc >> (8 * i)) & 0xFF));
  return body_without_crc;
}

// A machine that images are loaded into: a refused image must leave it as it was.
class Target {
 public:
  Target() : m_(kKinds) {
    m_.mem.write8(FarPtr(0x2000, 0), 0x77);
    m_.run_serial = 5;
    m_.residents["x"] = ResidentRecord{};
  }
  void expect_refused(const std::string& image, bool other_version = false) {
    try {
      deserialize_machine(image, m_);
      ADD_FAILURE() << "accepted";
    } catch (const MachineImageError& e) {
      EXPECT_EQ(e.other_version, other_version) << e.what();
    }
    EXPECT_EQ(m_.mem.read8(FarPtr(0x2000, 0)), 0x77);
    EXPECT_EQ(m_.run_serial, 5u);
    EXPECT_EQ(m_.residents.size(), 1u);
  }

 private:
  Machine m_;
};

TEST(MachineImage, RefusesEveryTruncationAndBitFlip) {
  Machine a(kKinds);
  fill(a);
  const std::string image = serialize_machine(a);
  ASSERT_LT(image.size(), 40000u);  // small, since the memory is mostly zero
  Target t;
  for (size_t n = 0; n < image.size(); ++n) {
    SCOPED_TRACE(n);
    t.expect_refused(image.substr(0, n));
  }
  for (size_t i = 0; i < image.size(); ++i) {
    std::string bad = image;
    bad[i] = static_cast<char>(bad[i] ^ (1 << (i % 8)));
    SCOPED_TRACE(i);
    // A flip in the version field reads as another version; every other one as damage.
    t.expect_refused(bad, i >= 8 && i < 12);
  }
  t.expect_refused(image + "x");
}

TEST(MachineImage, RefusesWellSealedNonsense) {
  Machine a(kKinds);
  const std::string image = serialize_machine(a);
  const std::string body = image.substr(0, image.size() - 4);

  Target t;
  std::string version = body;
  version[8] = static_cast<char>(kMachineFormat - 1);  // the format before this one
  t.expect_refused(resealed(version), true);
  t.expect_refused(resealed(body + "extra"));      // bytes after the last section
  t.expect_refused(resealed(body.substr(0, 12)));  // sections missing
  std::string wrong_magic = body;
  wrong_magic[0] = 'X';
  t.expect_refused(resealed(wrong_magic));
  // A section length that claims more than there is.
  std::string long_section = body;
  long_section[16] = '\xFF';
  long_section[17] = '\xFF';
  long_section[18] = '\xFF';
  t.expect_refused(resealed(long_section));
}

// A resident's state is one of the four it can be in; any other name is damage.
TEST(MachineImage, RefusesAnUnknownResidentState) {
  Machine a(kKinds);
  fill(a);
  const std::string image = serialize_machine(a);
  std::string body = image.substr(0, image.size() - 4);
  const size_t at = body.find("playing");
  ASSERT_NE(at, std::string::npos);
  body.replace(at, 7, "jogging");
  Target t;
  t.expect_refused(resealed(body));
  try {
    Machine b(kKinds);
    deserialize_machine(resealed(body), b);
  } catch (const MachineImageError& e) {
    EXPECT_NE(std::string(e.what()).find("state"), std::string::npos) << e.what();
  }
}

// The image of a fresh machine with its memory section replaced by these runs.
std::string with_memory_runs(const std::vector<std::pair<uint32_t, uint32_t>>& runs) {
  Machine a(kKinds);
  const std::string image = serialize_machine(a);
  const auto u32_at = [&](size_t at) {
    return uint32_t{static_cast<uint8_t>(image[at])} |
           uint32_t{static_cast<uint8_t>(image[at + 1])} << 8 |
           uint32_t{static_cast<uint8_t>(image[at + 2])} << 16 |
           uint32_t{static_cast<uint8_t>(image[at + 3])} << 24;
  };
  const auto put32 = [](std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
  };
  // Magic and version, then the memory section: tag, length, body.
  const size_t mem_len = u32_at(16);
  std::string mem;
  put32(mem, static_cast<uint32_t>(runs.size()));
  for (auto [lo, len] : runs) {
    put32(mem, lo);
    put32(mem, len);
    mem.append(std::min<uint32_t>(len, 64), '\x11');
  }
  std::string out = image.substr(0, 16);
  put32(out, static_cast<uint32_t>(mem.size()));
  out += mem;
  out += image.substr(20 + mem_len, image.size() - 4 - 20 - mem_len);
  return resealed(out);
}

TEST(MachineImage, MemoryRunsMustLieInMemoryInOrder) {
  Machine loaded(kKinds);
  deserialize_machine(with_memory_runs({{0x10, 4}, {0x14, 8}, {kMemorySize - 16, 16}}), loaded);
  EXPECT_EQ(loaded.mem.read32(FarPtr(0, 0x10)), 0x11111111u);
  EXPECT_EQ(loaded.mem.read8(FarPtr(0, 0x0F)), 0);  // and zero around them
  EXPECT_EQ(loaded.mem.read8(Linear(kMemorySize - 1)), 0x11);

  Target t;
  const std::vector<std::pair<uint32_t, uint32_t>> bad[] = {
      {{0x20, 8}, {0x10, 8}},   // out of order
      {{0x10, 8}, {0x14, 8}},   // overlapping
      {{0x10, 0}},              // empty
      {{kMemorySize - 8, 16}},  // past the end of memory
      {{kMemorySize, 1}},       // beyond it
      {{0xFFFFFFF0u, 32}},      // wrapping round
  };
  for (const auto& runs : bad) t.expect_refused(with_memory_runs(runs));
}

TEST(MachineImage, FreeMemoryIsNotKept) {
  Machine a(kKinds);
  const uint16_t used = a.dos.allocate(0x100, 0x0008, 0x1000).value();
  const uint16_t gone = a.dos.allocate(0x1000, 0x0008, 0x10000).value();
  for (uint16_t seg : {used, gone}) a.mem.fill_untracked(FarPtr(seg, 0), 0x1000, 0x77);
  ASSERT_EQ(a.dos.free(gone), DosError::kNone);
  const std::string image = serialize_machine(a);
  EXPECT_LT(image.size(), 0x1000u + 0x1000u);  // the used block and little else

  Machine b(kKinds);
  deserialize_machine(image, b);
  EXPECT_EQ(b.mem.read_vector(FarPtr(used, 0), 0x1000), std::vector<uint8_t>(0x1000, 0x77));
  EXPECT_EQ(b.mem.read_vector(FarPtr(gone, 0), 0x1000), std::vector<uint8_t>(0x1000, 0));
  // The arena itself is whole: the same blocks with the same owners and sizes.
  const auto arena_a = a.dos.arena(), arena_b = b.dos.arena();
  ASSERT_EQ(arena_a.size(), arena_b.size());
  for (size_t i = 0; i < arena_a.size(); ++i)
    EXPECT_EQ(std::tie(arena_a[i].segment, arena_a[i].owner, arena_a[i].paragraphs),
              std::tie(arena_b[i].segment, arena_b[i].owner, arena_b[i].paragraphs));
}

// A scratch directory for machine files.
class SavedMachineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "tavik-saved-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string path() const { return (dir_ / "state" / "deeper" / "machine").string(); }
  std::filesystem::path dir_;
};

TEST_F(SavedMachineTest, MissingFileIsAFreshMachineAndSaveKeepsState) {
  {
    SavedMachine s(path(), kKinds);
    EXPECT_EQ(s.machine().run_serial, 0u);
    EXPECT_EQ(s.machine().dos.arena().size(), 1u);
    fill(s.machine());
    s.save();
  }
  struct stat st {};
  ASSERT_EQ(::stat((dir_ / "state").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  {
    Machine expected(kKinds);
    fill(expected);
    SavedMachine again(path(), kKinds);
    expect_same(again.machine(), expected);
  }
  // No temporary file is left behind.
  for (const auto& e : std::filesystem::directory_iterator(dir_ / "state" / "deeper"))
    EXPECT_EQ(e.path().filename().string().find(".tmp."), std::string::npos) << e.path();
  // A fresh start ignores what the file holds.
  SavedMachine fresh(path(), kKinds, SavedMachine::Start::kFresh);
  EXPECT_EQ(fresh.machine().run_serial, 0u);
}

TEST_F(SavedMachineTest, OnlyARunThatChangesTheMachineRewritesIt) {
  struct Case {
    const char* name;
    void (*run)(Machine& m);
    bool rewritten;
  };
  const Case cases[] = {
      {"the run counted and nothing else", [](Machine&) {}, false},
      {"a byte of memory", [](Machine& m) { m.mem.write8(FarPtr(0xF000, 0xFFFF), 0x01); }, true},
      // What `tavikbox calls` shows of the last run.
      {"the call log", [](Machine& m) { m.call_log.pop_back(); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      SavedMachine s(path(), kKinds, SavedMachine::Start::kFresh);
      fill(s.machine());
      s.save();
    }
    struct stat before {};
    ASSERT_EQ(::stat(path().c_str(), &before), 0);
    {
      SavedMachine s(path(), kKinds);
      ++s.machine().run_serial;
      c.run(s.machine());
      s.save();
    }
    struct stat after {};
    ASSERT_EQ(::stat(path().c_str(), &after), 0);
    // A save replaces the file by a rename.
    EXPECT_EQ(after.st_ino != before.st_ino, c.rewritten);
    SavedMachine again(path(), kKinds);
    EXPECT_EQ(again.machine().run_serial, c.rewritten ? 43u : 42u);
  }
}

TEST_F(SavedMachineTest, DamagedFileIsRefusedAndLeftAsItWas) {
  {
    SavedMachine s(path(), kKinds);
    s.save();
  }
  std::string image = read_text(path());
  image[image.size() / 2] ^= 0x10;
  std::ofstream(path(), std::ios::binary | std::ios::trunc) << image;
  try {
    SavedMachine s(path(), kKinds);
    ADD_FAILURE() << "loaded a damaged machine";
  } catch (const HostError& e) {
    EXPECT_EQ(std::string(e.what()), "the saved machine " + path() +
                                         " is damaged (checksum mismatch); run `tavikbox reset` "
                                         "to start a fresh one");
  }
  EXPECT_EQ(read_text(path()), image);
}

TEST_F(SavedMachineTest, ALockedMachineIsWaitedForThenRefusedNamingItsHolder) {
  SavedMachine holder(path(), kKinds);
  const std::string me = std::to_string(::getpid());
  EXPECT_EQ(read_text(path() + ".lock"), me + " " + program_invocation_short_name + "\n");
  try {
    SavedMachine s(path(), kKinds, SavedMachine::Start::kLoad, std::chrono::milliseconds(50));
    ADD_FAILURE() << "took a held lock";
  } catch (const HostError& e) {
    EXPECT_EQ(std::string(e.what()), "the saved machine " + path() + " is locked by " +
                                         program_invocation_short_name + " (pid " + me +
                                         ") for longer than 50 ms; try again when it has "
                                         "finished");
  }
  // A holder that wrote nothing readable, or has ended, is not named.
  for (const char* text : {"", "garbage\n", "999999999 gone\n"}) {
    std::ofstream(path() + ".lock", std::ios::trunc) << text;
    try {
      SavedMachine s(path(), kKinds, SavedMachine::Start::kLoad, std::chrono::milliseconds(0));
      ADD_FAILURE() << "took a held lock";
    } catch (const HostError& e) {
      EXPECT_NE(std::string(e.what()).find("is locked by another run"), std::string::npos)
          << e.what();
    }
  }
}

TEST_F(SavedMachineTest, AMachineThatIsNotARegularFileIsRefusedUntouched) {
  std::filesystem::create_directories(std::filesystem::path(path()).parent_path());
  ASSERT_EQ(::mkfifo(path().c_str(), 0600), 0);
  for (auto start : {SavedMachine::Start::kLoad, SavedMachine::Start::kFresh}) {
    try {
      SavedMachine s(path(), kKinds, start);  // must not wait on the pipe
      ADD_FAILURE() << "opened a pipe as the machine";
    } catch (const HostError& e) {
      EXPECT_EQ(std::string(e.what()), "the saved machine " + path() +
                                           " is not a regular file; set TAVIK_MACHINE to a "
                                           "file name");
    }
  }
  struct stat st {};
  ASSERT_EQ(::stat(path().c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_FALSE(std::filesystem::exists(path() + ".lock"));
}

TEST_F(SavedMachineTest, ASaveThatCannotWriteKeepsTheOldMachine) {
  {
    SavedMachine s(path(), kKinds);
    fill(s.machine());
    s.save();
  }
  const std::string before = read_text(path());
  // Something else at the temporary file's name.
  std::filesystem::create_directories(path() + ".tmp/inside");
  {
    SavedMachine s(path(), kKinds);
    s.machine().run_serial = 1000;
    s.machine().mem.write8(FarPtr(0xF000, 0xFFFF), 0xA5);  // a run that changed something
    try {
      s.save();
      ADD_FAILURE() << "saved through a directory";
    } catch (const HostError& e) {
      EXPECT_EQ(std::string(e.what()),
                "cannot save the machine to " + path() +
                    " (remove the temporary file: Is a directory); nothing of this run was "
                    "kept: something else stands at that name or at its temporary file; "
                    "remove it");
    }
  }
  EXPECT_EQ(read_text(path()), before);
  std::filesystem::remove_all(path() + ".tmp");
  // A temporary file left by a run that was killed while writing is simply replaced.
  std::ofstream(path() + ".tmp") << "half a machine";
  {
    SavedMachine s(path(), kKinds);
    s.machine().run_serial = 1001;
    s.machine().mem.write8(FarPtr(0xF000, 0xFFFF), 0xA5);
    s.save();
  }
  EXPECT_FALSE(std::filesystem::exists(path() + ".tmp"));
  SavedMachine s(path(), kKinds);
  EXPECT_EQ(s.machine().run_serial, 1001u);
}

TEST_F(SavedMachineTest, AFailedSaveLeavesNoTemporaryFile) {
  SavedMachine s(path(), kKinds);
  // The machine's name taken by a directory: the rename over it fails.
  std::filesystem::create_directories(path());
  std::filesystem::create_directories(std::filesystem::path(path()) / "inside");
  EXPECT_THROW(s.save(), HostError);
  for (const auto& e : std::filesystem::directory_iterator(dir_ / "state" / "deeper"))
    EXPECT_EQ(e.path().filename().string().find(".tmp."), std::string::npos) << e.path();
  EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::path(path()) / "inside"));
}

TEST_F(SavedMachineTest, ALinkAtTheLockFilesNameIsRefusedAndItsTargetUntouched) {
  std::filesystem::create_directories(std::filesystem::path(path()).parent_path());
  const std::string target = (dir_ / "precious").string();
  std::ofstream(target) << "keep me\n";
  std::filesystem::create_symlink(target, path() + ".lock");
  for (auto start :
       {SavedMachine::Start::kLoad, SavedMachine::Start::kFresh, SavedMachine::Start::kReadOnly}) {
    try {
      SavedMachine s(path(), kKinds, start);
      ADD_FAILURE() << "locked through a link";
    } catch (const HostError& e) {
      EXPECT_EQ(std::string(e.what()), "the lock file " + path() +
                                           ".lock is not a regular file (a link, a directory "
                                           "or a device); remove it");
    }
  }
  EXPECT_EQ(read_text(target), "keep me\n");
  EXPECT_TRUE(std::filesystem::is_symlink(path() + ".lock"));
  EXPECT_FALSE(std::filesystem::exists(path()));
}

TEST_F(SavedMachineTest, AMachineNamedByALinkStaysALinkAndItsTargetIsSaved) {
  // A relative link to a link, the last one dangling until the first save.
  std::filesystem::create_directories(dir_ / "real");
  std::filesystem::create_directories(std::filesystem::path(path()).parent_path());
  std::filesystem::create_symlink("../../real/machine", path());
  std::filesystem::create_symlink(path(), (dir_ / "second").string());
  const std::string via = (dir_ / "second").string();
  for (uint32_t serial : {7u, 8u}) {
    SavedMachine s(via, kKinds);
    EXPECT_EQ(s.machine().run_serial, serial == 7u ? 0u : 7u);
    s.machine().run_serial = serial;
    s.machine().mem.write8(FarPtr(0xF000, 0xFFFF), static_cast<uint8_t>(serial));
    s.save();
  }
  EXPECT_TRUE(std::filesystem::is_symlink(path()));
  EXPECT_TRUE(std::filesystem::is_symlink(via));
  EXPECT_TRUE(
      std::filesystem::is_regular_file(std::filesystem::symlink_status(dir_ / "real" / "machine")));
  // The lock is beside the file, where every name of it finds the same one.
  EXPECT_TRUE(std::filesystem::exists(dir_ / "real" / "machine.lock"));
  EXPECT_FALSE(std::filesystem::exists(path() + ".lock"));
  SavedMachine s(path(), kKinds);
  EXPECT_EQ(s.machine().run_serial, 8u);
}

TEST_F(SavedMachineTest, ALinkLoopIsRefused) {
  std::filesystem::create_directories(std::filesystem::path(path()).parent_path());
  std::filesystem::create_symlink(path(), path());
  EXPECT_THROW(SavedMachine(path(), kKinds), HostError);
}

// Opened to read, nothing is created: no directory, no lock file, no temporary file; a
// missing machine reads as a fresh one, and the lock is shared, so readers do not queue
// behind each other but wait for a run that changes the machine.
TEST_F(SavedMachineTest, OpenedToReadCreatesNothingAndSharesTheLock) {
  {
    SavedMachine s(path(), kKinds, SavedMachine::Start::kReadOnly);
    EXPECT_EQ(s.machine().run_serial, 0u);
    EXPECT_THROW(s.save(), std::logic_error);
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir_));
  {
    SavedMachine s(path(), kKinds);
    s.machine().run_serial = 3;
    s.save();
  }
  const std::string image = read_text(path());
  {
    SavedMachine a(path(), kKinds, SavedMachine::Start::kReadOnly, std::chrono::milliseconds(0));
    SavedMachine b(path(), kKinds, SavedMachine::Start::kReadOnly, std::chrono::milliseconds(0));
    EXPECT_EQ(b.machine().run_serial, 3u);
    EXPECT_THROW(
        SavedMachine(path(), kKinds, SavedMachine::Start::kLoad, std::chrono::milliseconds(0)),
        HostError);
  }
  {
    SavedMachine writer(path(), kKinds);
    EXPECT_THROW(
        SavedMachine(path(), kKinds, SavedMachine::Start::kReadOnly, std::chrono::milliseconds(0)),
        HostError);
  }
  // Without a lock file (one never made, or removed) it reads unlocked.
  std::filesystem::remove(path() + ".lock");
  SavedMachine s(path(), kKinds, SavedMachine::Start::kReadOnly);
  EXPECT_EQ(s.machine().run_serial, 3u);
  EXPECT_FALSE(std::filesystem::exists(path() + ".lock"));
  EXPECT_EQ(read_text(path()), image);
}

TEST(MachinePath, DefaultFollowsTheEnvironment) {
  struct Case {
    const char* machine;
    const char* xdg;
    const char* home;
    std::string expected;
  };
  const Case cases[] = {
      {"/x/m", "/s", "/h", "/x/m"},
      {nullptr, "/s", "/h", "/s/tavik/machine"},
      {"", "/s", "/h", "/s/tavik/machine"},
      {nullptr, "relative", "/h", "/h/.local/state/tavik/machine"},
      {nullptr, nullptr, "/h", "/h/.local/state/tavik/machine"},
  };
  const char* names[] = {"TAVIK_MACHINE", "XDG_STATE_HOME", "HOME"};
  std::optional<std::string> saved[3];
  for (int i = 0; i < 3; ++i)
    if (const char* v = std::getenv(names[i])) saved[i] = v;
  for (const Case& c : cases) {
    const char* values[] = {c.machine, c.xdg, c.home};
    for (int i = 0; i < 3; ++i) values[i] ? ::setenv(names[i], values[i], 1) : ::unsetenv(names[i]);
    EXPECT_EQ(default_machine_path(), c.expected);
  }
  for (int i = 0; i < 3; ++i)
    saved[i] ? ::setenv(names[i], saved[i]->c_str(), 1) : ::unsetenv(names[i]);
}

}  // namespace
}  // namespace tavik::test
