#include "fuzz/scenario.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "buffer/taviksp.h"
#include "machine/kernel/machine.h"
#include "machine/memory/byte_reader.h"
#include "machine/memory/host_error.h"
#include "player/front/entry.h"
#include "residents/standin.h"
#include "world/world.h"

namespace tavik::fuzz {

namespace {

// Every name test of the chain and the handlers, one plain name each (the first
// argument is lower case by the time the chain sees it). Inputs hold indexes into this
// list and bit numbers into the next: add at the end only.
constexpr std::string_view kSongNames[] = {
    "x.m",        "x.o",        "music.bin",   "x.fmx",       "x.fm2", "x.mmx",     "x.fmb",
    "bgm01.bgm",  "allbgm.dat", "allbgm.hed",  "a.hfm",       "a.hf2", "a.hgs",     "a.hg2",
    "a.hmt",      "a.sfm",      "a.sf2",       "a.sgs",       "a.mfm", "a.mf2",     "a.mdb",
    "disk1.dat",  "x.flk",      "data.pac",    "x.hmm",       "x.lbx", "bgm0d.dat", "disk_1.cat",
    "disk_1.lib", "x.dlb",      "itour_a.idf", "itour_a.fsp", "x.pps", "bgm.kpn",   "x.mdt",
    "yuno_a",     "x.msb",      "song.md",     "x.dat",       "x.bin", "12",        "disk_gs.lib",
    "yuno_b.m26", "x.mmd",      "x.mmm",       "x.mus",       "x",     "disk2",
};

constexpr std::string_view kResidentNames[] = {
    "pmd",   "pps",    "mmd",   "mmdr", "fmx",    "music70", "music60", "music68", "trpschrn",
    "play5", "mdrv98", "fplay", "cmd",  "bgmdrv", "nax",     "mint",    "fmp",     "fmp2",
    "fmp3",  "naru",   "sari",  "ms",   "emi",    "play6",   "hmm",     "mbmus",
};
// The resident mask has 32 bits, and both sides shift by the list index; a longer list would shift
// past its width.
static_assert(std::size(kResidentNames) <= 32);

// Low byte first, so 0x1234 is written as 34 12; put32 builds on this with the low half first.
void put16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(std::vector<uint8_t>& out, uint32_t v) {
  put16(out, static_cast<uint16_t>(v));
  put16(out, static_cast<uint16_t>(v >> 16));
}

bool has_buffer_option(const StandinDef& def) {
  for (const StandinOption& o : standin_options(def))
    if (o.name == "buffer") return true;
  return false;
}

// One variants word serves all residents, and each picks out the bits meant for its name. With v =
// 0x2200, "fmp" gets version 300 and buffer 4096, while "pmd" gets only the buffer.
std::map<std::string, std::string> options_for(std::string_view name, uint16_t v) {
  std::map<std::string, std::string> o;
  auto set = [&](uint16_t bit, std::string_view who, const char* key, const char* value) {
    if ((v & bit) != 0 && name == who) o[key] = value;
  };
  set(kVariantPmdOld, "pmd", "old", "");
  set(kVariantMmdOld, "mmd", "old", "");
  set(kVariantMmdrOld, "mmdr", "version", "1.1");
  set(kVariantNaxMark2f, "nax", "mark", "2f");
  set(kVariantNaxOwnBuffer, "nax", "own-buffer", "");
  set(kVariantMintOwnBuffer, "mint", "own-buffer", "");
  set(kVariantPlay5Music, "play5", "mark", "music");
  set(kVariantMbmusAt3, "mbmus", "at", "3");
  set(kVariantBgmdrv68, "bgmdrv", "vector", "68");
  if (name == "fmp") {
    switch ((v >> kVariantFmpVersionShift) & 3) {
      case 1:
        o["version"] = "300";
        break;
      case 2:
        o["version"] = "700";
        break;
      case 3:
        o["version"] = "426", o["revision"] = "a";
        break;
      default:
        break;
    }
  }
  if (name == "mmdr") {
    constexpr const char* kAnswers[] = {"1", "0", "2", "255"};
    const int a = (v >> kVariantMmdrAnswerShift) & 3;
    if (a != 0) o["answer"] = kAnswers[a];
  }
  constexpr const char* kBuffers[] = {"", "4096", "300", "16"};
  const int b = (v >> kVariantBufferShift) & 3;
  if (b != 0) o["buffer"] = kBuffers[b];
  return o;
}

template <size_t N>
int index_of(const std::string_view (&list)[N], std::string_view name) {
  for (size_t i = 0; i < N; ++i)
    if (list[i] == name) return static_cast<int>(i);
  return -1;
}

}  // namespace

std::span<const std::string_view> song_names() {
  return kSongNames;
}
std::span<const std::string_view> resident_names() {
  return kResidentNames;
}

// Bytes from 0x80 up fail whether char is signed or not: as negative values they fall below the
// space, as positive ones they lie above '~'.
bool plain_name(std::string_view name) {
  if (name.empty() || name.size() > 64 || name == "." || name == "..") return false;
  for (char c : name) {
    if (c <= ' ' || c > '~') return false;
    if (std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos) return false;
  }
  return true;
}

// The prefix is cut off before the test, so "sub/" alone fails as an empty name and "../.." fails
// as "..". A name can hold no further separator and so goes one level at most.
bool companion_name(std::string_view name) {
  for (std::string_view where : {kCompanionBelow, kCompanionAbove})
    if (name.starts_with(where)) return plain_name(name.substr(where.size()));
  return plain_name(name);
}

// 0 to 11 are the codes that the help text in hosts/tavik_main.cpp lists; 99 is accepted besides.
// A new player exit code must be added here, or the fuzz target aborts on it.
bool known_exit_code(int code) {
  return (code >= 0 && code <= 11) || code == 99;
}

Scenario decode_scenario(std::span<const uint8_t> data) {
  ByteReader in{data};
  Scenario s;
  // The modulo makes any byte a valid index: with 48 names, 50 gives entry 2, "music.bin". Seeds
  // write an index below the size, which it leaves alone.
  const std::string name(kSongNames[in.u8() % std::size(kSongNames)]);
  s.args.push_back(name);
  const uint8_t song_form = in.u8() & 3;
  // Read even when the form uses no number, so that the header keeps its fixed 12 bytes.
  const uint16_t song_value = in.u16();
  switch (song_form) {
    case 1:
      s.args.push_back(std::to_string(song_value));
      break;
    case 2:
      s.args.push_back("-" + std::to_string(song_value));
      break;
    case 3:
      // Gives numbers that need more than 16 bits: a value of 5 becomes "65541".
      s.args.push_back(std::to_string(uint32_t{song_value} + 65536));
      break;
    default:
      break;
  }
  const uint32_t mask = in.u32();
  const uint16_t variants = in.u16();
  const uint16_t taviksp = in.u16();
  for (size_t i = 0; i < std::size(kResidentNames); ++i)
    if ((mask >> i) & 1)
      s.residents.push_back(
          {std::string(kResidentNames[i]), options_for(kResidentNames[i], variants)});
  if ((variants & kVariantTaviksp) != 0) s.taviksp_size = std::to_string(taviksp);

  s.song.name = name;
  const std::span<const uint8_t> song = in.take(in.u32());
  s.song.bytes.assign(song.begin(), song.end());

  while (!in.done()) {
    const std::span<const uint8_t> raw_name = in.take(in.u8());
    const std::span<const uint8_t> bytes = in.take(in.u32());
    const std::string cname(raw_name.begin(), raw_name.end());
    // The entry's bytes are already taken by now, so skipping a bad name leaves the reader at the
    // next entry. A companion with the song's name would overwrite the song in the sandbox.
    if (!companion_name(cname) || cname == name) continue;
    bool seen = false;
    // Of companions with the same name the first wins; "sub/a" and "a" count as different.
    for (const NamedFile& f : s.companions) seen = seen || f.name == cname;
    if (!seen) s.companions.push_back({cname, std::vector<uint8_t>(bytes.begin(), bytes.end())});
  }
  return s;
}

// Picks the form from the number's range, so that decoding gives the same argument: -5 is stored
// as form 2 with 5, and 70000 as form 3 with 4464. The 16-bit field can carry -65535 to 131071.
std::vector<uint8_t> encode_seed(const Seed& seed) {
  const int name = index_of(kSongNames, seed.name);
  if (name < 0) throw std::invalid_argument("not a fuzz song name: " + seed.name);
  std::vector<uint8_t> out;
  out.push_back(static_cast<uint8_t>(name));
  if (!seed.song) {
    out.push_back(0);
    put16(out, 0);
  } else if (*seed.song < 0) {
    out.push_back(2);
    put16(out, static_cast<uint16_t>(-*seed.song));
  } else if (*seed.song > 0xFFFF) {
    out.push_back(3);
    put16(out, static_cast<uint16_t>(*seed.song - 0x10000));
  } else {
    out.push_back(1);
    put16(out, static_cast<uint16_t>(*seed.song));
  }
  uint32_t mask = 0;
  for (const std::string& r : seed.residents) {
    const int i = index_of(kResidentNames, r);
    if (i < 0) throw std::invalid_argument("not a fuzz resident: " + r);
    mask |= 1u << i;
  }
  put32(out, mask);
  put16(out, seed.variants);
  put16(out, seed.taviksp_size);
  put32(out, static_cast<uint32_t>(seed.file.size()));
  out.insert(out.end(), seed.file.begin(), seed.file.end());
  for (const NamedFile& f : seed.companions) {
    // decode_scenario would silently drop such a name, so the seed is refused here. The test also
    // bounds the length at 68, four for "sub/" and 64 for the name, which fits the length byte.
    if (!companion_name(f.name)) throw std::invalid_argument("not a companion name: " + f.name);
    out.push_back(static_cast<uint8_t>(f.name.size()));
    out.insert(out.end(), f.name.begin(), f.name.end());
    put32(out, static_cast<uint32_t>(f.bytes.size()));
    out.insert(out.end(), f.bytes.begin(), f.bytes.end());
  }
  return out;
}

// --- the sandbox ------------------------------------------------------------------------

namespace {

void remove_sandbox() {
  std::error_code ec;
  std::filesystem::remove_all(Sandbox::get().root(), ec);
}

// abort() skips the exit handlers, so the sandbox directory stays on disk after a failure.
[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "tavik fuzz: %s\n", what.c_str());
  std::abort();
}

}  // namespace

Sandbox& Sandbox::get() {
  static Sandbox box;
  return box;
}

Sandbox::Sandbox() {
  // Short, so that a full DOS path of a file in it stays within the 63 characters some
  // drivers are handed.
  std::string pattern = "/tmp/tfz-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) die("cannot make a sandbox directory");
  char real[4096];
  // touched() compares paths as text, so the root must be free of symbolic links, which /tmp
  // itself may be on some systems.
  if (::realpath(pattern.c_str(), real) == nullptr) die("cannot resolve the sandbox directory");
  root_ = real;
  dir_ = root_ + "/g";
  std::atexit(remove_sandbox);
  std::error_code ec;
  std::filesystem::create_directories(dir_ + "/sub", ec);
  if (ec) die("cannot make the sandbox's directories");
}

// "../a.dat" lands in the root and "sub/a.dat" under the run's directory. The caller must have
// passed the name through companion_name, since it is joined to the path as it is.
void Sandbox::write(const NamedFile& f) {
  const std::string_view name(f.name);
  const std::string path = name.starts_with(kCompanionAbove)
                               ? root_ + "/" + std::string(name.substr(kCompanionAbove.size()))
                               : dir_ + "/" + f.name;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) die("cannot write " + path);
  size_t done = 0;
  // A write may take fewer bytes than asked, hence the loop. An empty file skips it but has
  // already been created by open.
  while (done < f.bytes.size()) {
    const ssize_t n = ::write(fd, f.bytes.data() + done, f.bytes.size() - done);
    if (n <= 0) die("cannot write " + path);
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  written_.push_back(path);
}

void Sandbox::clear() {
  for (const std::string& path : written_) ::unlink(path.c_str());
  written_.clear();
}

void Sandbox::begin() {
  watching_ = true;
}
void Sandbox::end() {
  watching_ = false;
}

// With dir_ as /tmp/tfz-abc123/g, the path /tmp/tfz-abc123/g/x.m passes and so does
// /tmp/tfz-abc123, a directory above. A file beside g aborts, and so does anything inside g/sub,
// because of the second slash.
void Sandbox::touched(const std::string& path) {
  if (!watching_) return;
  const std::string_view p(path);
  const std::string_view dir(dir_);
  // The sandbox, or a plain name in it.
  if (p == dir) return;
  // The test for '/' right after the prefix keeps out a sibling such as "gx", which begins with
  // the same text.
  if (p.size() > dir.size() + 1 && p.substr(0, dir.size()) == dir && p[dir.size()] == '/' &&
      p.find('/', dir.size() + 1) == std::string_view::npos)
    return;
  // A directory above it, which a full path of a file in it passes through.
  if (p == "/") return;
  if (dir.size() > p.size() && dir.substr(0, p.size()) == p && dir[p.size()] == '/') return;
  die("the player reached a host path outside its directory: " + std::string(p));
}

// --- running ---------------------------------------------------------------------------

Outcome run_scenario(const Scenario& s, ProgramMain player) {
  Outcome out;
  Machine m(world_routine_kinds());
  m.dos.set_host_files(Sandbox::get().files());
  for (const Resident& r : s.residents) {
    const StandinDef* def = find_standin(r.name);
    if (def == nullptr) continue;
    std::map<std::string, std::string> options = r.options;
    if (!has_buffer_option(*def)) options.erase("buffer");
    // A taken vector, or --buffer on a stand-in that has none with these options: the
    // input just does without it.
    if (!load_standin(m, *def, options).empty() && options.erase("buffer") != 0)
      (void)load_standin(m, *def, options);
  }

  Sandbox& box = Sandbox::get();
  box.write(s.song);
  for (const NamedFile& f : s.companions) box.write(f);

  char previous[4096];
  if (::getcwd(previous, sizeof previous) == nullptr) die("cannot read the current directory");
  if (::chdir(box.dir().c_str()) != 0) die("cannot enter the sandbox");

  try {
    // Runs before begin(), so its path look-ups are not checked, and its console text is kept out
    // of the outcome.
    if (s.taviksp_size) {
      std::string console;
      (void)run_program(m, "TAVIKSP", {"TAVIKSP", *s.taviksp_size}, taviksp_main, &console);
    }
    // The program name comes first, so the song name from the scenario becomes args[1], where
    // tracing_player looks for it.
    std::vector<std::string> args{"TAVIK"};
    args.insert(args.end(), s.args.begin(), s.args.end());
    box.begin();
    out.code = run_program(m, "TAVIK", args, player ? player : tavik_main, &out.console);
    box.end();
    // Reached only when the program returned. After a HostError ran stays false and code stays -1,
    // and the fuzz target skips its exit code check.
    out.ran = true;
  } catch (const HostError&) {
    // The arena had no room for the program: the stand-ins took it all.
    box.end();
  }

  if (::chdir(previous) != 0) die("cannot leave the sandbox");
  box.clear();
  return out;
}

// begin() must come before the look-up, because touched() ignores paths while the watch is off.
// Getting past the look-up means that the call never reached touched().
void check_the_path_check() {
  Machine m(world_routine_kinds());
  Sandbox& box = Sandbox::get();
  m.dos.set_host_files(box.files());
  box.begin();
  (void)m.dos.attributes("\\etc");
  box.end();
  std::fprintf(stderr, "tavik fuzz: the path check did not see a look-up of \\etc\n");
}

}  // namespace tavik::fuzz
