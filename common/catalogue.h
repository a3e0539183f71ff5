// The driver catalogue: for each known driver its display name, vector, probe place,
// signature and its stop and fade commands, as one table walked in order.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "common/gateway.h"

namespace tavik {

// One call_driver step of a command, optionally storing BX or DX first.
struct DriverStep {
  uint8_t ah = 0, al = 0;
  bool store_bx = false;
  uint16_t bx = 0;
  bool store_dx = false;
  uint16_t dx = 0;
};

enum class CommandKind { kSteps, kMmdrStop };

struct DriverCommand {
  CommandKind kind = CommandKind::kSteps;
  std::span<const DriverStep> steps;
};

struct ProbePlace {
  int16_t offset = 0;
  bool relative = false;
};

// A driver call that reports how far the song has got: it answers in AL the loops of the
// song played so far, or kSongEnded once a song without a loop has ended.
struct LoopCounter {
  bool present = false;
  uint8_t ah = 0;  // the function, called with AL = 00h
};
inline constexpr uint8_t kSongEnded = 0xFF;

// The parts of a song by the sound unit that plays them, as flags.
using SongParts = uint8_t;
inline constexpr SongParts kPartFm1To3 = 0x01;
inline constexpr SongParts kPartFm4To6 = 0x02;
inline constexpr SongParts kPartSsg = 0x04;
inline constexpr SongParts kPartRhythm = 0x08;
inline constexpr SongParts kPartAdpcm = 0x10;

// How a song in a driver's buffer tells which parts it uses (none: not known).
enum class SongLayout { kNone, kPmd };

// A build of a driver that plays only some of a song's parts, told by the mark it carries:
// the start of its name text at `place` of the segment of the driver's vector.
struct DriverBuild {
  ProbePlace place;
  std::string_view mark;   // CP932
  std::string_view board;  // what the build is for, as the user is told
  SongParts plays = 0;
};

struct DriverEntry {
  int number;                     // 1..29
  std::string_view display_name;  // CP932; for MMDR/FMP the handler chooses its own text
  uint8_t int_no;
  ProbePlace place;
  std::string_view signature;  // raw bytes (CP932 for the texts)
  ProbePlace alt_place;        // tried when place fails (MBMUS only)
  bool has_alt_place = false;
  DriverCommand stop;
  DriverCommand fade;
  LoopCounter loop_counter;
  SongLayout song_layout = SongLayout::kNone;
  std::span<const DriverBuild> builds;  // those that play only some parts
};

std::span<const DriverEntry> driver_catalogue();
// 1..29; any other number is a programming error (std::out_of_range).
const DriverEntry& catalogue_entry(int number);

// Probes an entry (its alternative place too).
bool entry_resident(const Machine& m, const DriverEntry& e);
void run_command(DriverAccess& d, const DriverEntry& e, const DriverCommand& c);

// The first resident driver whose row has a loop counter, or null.
const DriverEntry* resident_loop_counter(const Machine& m);

// The first resident driver whose row knows its song layout, with the build it carries
// when that is one that plays only some parts (else null); entry null when none.
struct ResidentBuild {
  const DriverEntry* entry = nullptr;
  const DriverBuild* build = nullptr;
};
ResidentBuild resident_build(const Machine& m);

// Probes entry `number` (1..29) and, when it matches, sends its stop command; true if sent.
bool run_stop_if_resident(DriverAccess& d, int number);

void stop_all_drivers(DriverAccess& d);
// Sends every resident driver its fade command; the caller then ends with code 0.
void fade_all_drivers_no_exit(DriverAccess& d);

}  // namespace tavik
