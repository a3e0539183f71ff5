// One run of the player in a fresh in-process machine, described by a fuzz input: the
// first argument (from a list of names that steer the chain's name tests), the song
// number, which stand-ins and whether taviksp are resident, the song file's bytes and
// companion files with names of their own. The same encoding is written by the seed
// corpus generator and read by the fuzz targets.
//
// Encoding, all numbers little-endian:
//   0      name index (into song_names(), modulo its size)
//   1      song argument form: 0 none, 1 the value, 2 "-" and the value, 3 value + 65536
//   2-3    song value
//   4-7    resident stand-ins: bit i loads resident_names()[i]
//   8-9    variants: options of those stand-ins, the buffer size, taviksp (kVariant*)
//   10-11  taviksp's size argument (when kVariantTaviksp is set)
//   then   the song file: a 32-bit length and its bytes
//   then   companion files, each: a length byte and that many name bytes, a 32-bit length
//          and the bytes; a name is a plain name in the run's directory, or "sub/" and a
//          plain name (in a directory of its own there), or "../" and a plain name (in the
//          directory above, where a name from game data that escaped would lead)
// Any length past the end of the input takes what is left, so every input decodes.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "machine/dos/host_files.h"
#include "machine/kernel/program.h"

namespace tavik::fuzz {

// The first arguments the chain's name tests look for, each a plain lower-case name.
std::span<const std::string_view> song_names();
// The stand-ins an input may make resident, by bit.
std::span<const std::string_view> resident_names();

// Variant bits (header bytes 8-9).
inline constexpr uint16_t kVariantPmdOld = 1u << 0;
inline constexpr uint16_t kVariantMmdOld = 1u << 1;
inline constexpr uint16_t kVariantMmdrOld = 1u << 2;  // --version 1.1
inline constexpr uint16_t kVariantNaxMark2f = 1u << 3;
inline constexpr uint16_t kVariantNaxOwnBuffer = 1u << 4;
inline constexpr uint16_t kVariantMintOwnBuffer = 1u << 5;
inline constexpr uint16_t kVariantPlay5Music = 1u << 6;
inline constexpr uint16_t kVariantMbmusAt3 = 1u << 7;
inline constexpr uint16_t kVariantBgmdrv68 = 1u << 8;
inline constexpr uint16_t kVariantFmpVersionShift = 9;   // 2 bits: 427, 300, 700, 426 "a"
inline constexpr uint16_t kVariantMmdrAnswerShift = 11;  // 2 bits: 1, 0, 2, 255
inline constexpr uint16_t kVariantBufferShift = 13;      // 2 bits: default, 4096, 300, 16
inline constexpr uint16_t kVariantTaviksp = 1u << 15;

struct NamedFile {
  std::string name;
  std::vector<uint8_t> bytes;
};

struct Resident {
  std::string name;
  std::map<std::string, std::string> options;
};

// A decoded input.
struct Scenario {
  std::vector<std::string> args;  // the arguments after the program name (CP932)
  std::vector<Resident> residents;
  std::optional<std::string> taviksp_size;  // taviksp run with this argument first
  NamedFile song;                           // named by args[0]
  std::vector<NamedFile> companions;        // companion names, distinct from the song's
};

Scenario decode_scenario(std::span<const uint8_t> data);

// The writing side, for seeds: names must be in the lists (std::invalid_argument
// otherwise); companion names must be companion names.
struct Seed {
  std::string name;                    // one of song_names()
  std::optional<int32_t> song;         // the second argument as a number, if any
  std::vector<std::string> residents;  // of resident_names()
  uint16_t variants = 0;
  uint16_t taviksp_size = 0;  // with kVariantTaviksp
  std::vector<uint8_t> file;
  std::vector<NamedFile> companions;
};
std::vector<uint8_t> encode_seed(const Seed& seed);

// A name fit to be written into the sandbox and found there by DOS: 1 to 64 printable
// ASCII characters, none of them a separator, a drive colon or a wildcard, and not
// "." or "..".
bool plain_name(std::string_view name);
// Where a companion file may lie: a plain name, or one of these and a plain name.
inline constexpr std::string_view kCompanionBelow = "sub/";
inline constexpr std::string_view kCompanionAbove = "../";
bool companion_name(std::string_view name);

// A private directory for the run's files (the run's current directory, with a
// subdirectory "sub", inside a private root that holds the companions above it), made on
// first use and removed at exit, and the check that the DOS layer touches nothing outside
// it: every host path that the machine's DOS looks up, opens or lists during a run must
// be that directory, a plain name in it, or one of the directories above it (a full path
// built from the current directory walks through those). A machine is watched once its
// DOS is given files().
class Sandbox {
 public:
  static Sandbox& get();
  const std::string& dir() const { return dir_; }
  const std::string& root() const { return root_; }

  void write(const NamedFile& f);
  void clear();  // removes the files written since the last clear

  // The host file system for a watched machine. Between begin and end, every host path
  // that it is asked for is checked; a path outside aborts with its name.
  HostFiles& files() { return files_; }
  void begin();
  void end();
  void touched(const std::string& path);

 private:
  Sandbox();
  std::string root_;
  std::string dir_;
  std::vector<std::string> written_;
  bool watching_ = false;
  WatchedHostFiles files_{real_host_files(), [this](const std::string& path) { touched(path); }};
};

struct Outcome {
  bool ran = false;  // false when the machine had no room for the player
  int code = -1;
  std::string console;
};

// Runs the scenario in a fresh machine: stand-ins, taviksp, the files in the sandbox,
// then `player` (tavik_main unless given) with the sandbox as the current directory.
Outcome run_scenario(const Scenario& s, ProgramMain player = nullptr);

// Checks that the path check sees the DOS layer's calls: looks up a name outside the
// sandbox, which must abort. Returns (after a message) only when the check is blind.
void check_the_path_check();

// The exit codes the player may end with.
bool known_exit_code(int code);

}  // namespace tavik::fuzz
