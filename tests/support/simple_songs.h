// "A driver takes a simple song": one table of rows (the stand-ins, the builder of the
// game files, the file name, the calls expected, what the driver holds afterwards), run
// by the in-process suite (tests/unit/simple_songs_test.cpp) and by the end-to-end suite
// (tests/e2e/simple_songs_test.cpp) alike, and checked by one function.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "machine/kernel/machine.h"
#include "tests/builders/chain_fixtures.h"

namespace tavik::test {

using NamedFile = std::pair<std::string, std::vector<uint8_t>>;

// What a row's builder makes: the game file (written under the row's file name), the
// files beside it, the output expected after the banner, and the song the holder then
// holds.
struct BuiltSong {
  std::vector<uint8_t> file;
  std::vector<NamedFile> companions;
  std::string out;
  std::vector<uint8_t> holds;
  std::map<std::string, std::vector<uint8_t>> extras;  // other data the holder then holds
};

// Values a register is compared with that only the run itself knows.
enum : int {
  kServiceSegment = -1,   // DS of the buffer service's last AX=0100h answer
  kServiceOffset = -2,    // DX of that answer
  kHolderBuffer = -3,     // the holder's own song buffer (seen in process only)
  kNotHolderBuffer = -4,  // anything but the holder's own song buffer (in process only)
  kNotZero = -5,
  kAsBefore = -6,  // the same as in the call before
};

// One register of a call: "dx" for the value going in, "out.dx" for the one coming back.
struct RegIs {
  std::string reg;
  int value;
};

// One call as the table expects it.
struct ExpectedCall {
  uint8_t int_no;
  uint16_t ax;
  std::vector<RegIs> regs = {};
};
std::ostream& operator<<(std::ostream& os, const ExpectedCall& c);

struct SimpleSong {
  std::string test;                      // the test's name
  std::vector<FixtureStandin> standins;  // loaded in this order, before taviksp
  std::string buffer;                    // taviksp's buffer in bytes; empty for none
  std::string file;                      // the game file's name on disk
  std::string typed;                     // the name as typed, when not as on disk
  std::vector<std::string> args;         // the player's arguments after the file name
  std::function<BuiltSong()> build;
  // The calls of the run, DOS's left out, and the buffer service's unless
  // `with_service`.
  std::vector<ExpectedCall> calls;
  std::string holder;               // the stand-in that holds the song afterwards
  std::optional<std::string> told;  // the file name the holder was told
  std::string state = "playing";
  bool with_service = false;
  bool told_at_last_call = false;  // the last call names the told file at DS:DX
};

// Every row, in the order of the handler chain's rows they go through.
const std::vector<SimpleSong>& simple_songs();

// What a run left, as either layer sees it.
struct SeenRun {
  int code = -1;
  std::string out;
  std::vector<CallRecord> calls;  // every call of the run
  std::string state;              // the holder's
  std::vector<uint8_t> song;      // what the holder holds
  std::optional<std::string> file;
  bool cut = false;
  // Seen in process only: the holder's song buffer, its other data, guest memory.
  std::optional<uint16_t> holder_buffer;
  std::optional<std::map<std::string, std::vector<uint8_t>>> extras;
  std::function<std::string(FarPtr)> read_cstring;
};

// Checks a run against its row.
void expect_simple_song(const SimpleSong& row, const BuiltSong& built, const SeenRun& seen);

// The rows' names in the parameterised suites and their reports.
std::string simple_song_name(const SimpleSong& row);
void PrintTo(const SimpleSong& row, std::ostream* os);

}  // namespace tavik::test
