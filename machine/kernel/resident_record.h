// What a stand-in driver records about itself (or, for a genuine program that stayed
// resident, what the machine noted about it: its name, memory and vectors): where it lives, what it
// holds and what it is doing. Kept by the machine and saved with it; `tavikbox status` and `dump`
// read it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "machine/memory/far_ptr.h"

namespace tavik {

// A run serial no run has: a record that has not been stopped in any run.
inline constexpr uint32_t kNeverStopped = 0xFFFFFFFFu;

// What a stand-in is doing: idle until it holds a song, then playing after its start or
// play call, stopped after its stop command, fading after its fade command. A genuine
// program is only known to be resident: what it does is its own.
enum class ResidentState : uint8_t { kIdle, kPlaying, kStopped, kFading, kResident };

// The state's name as `tavikbox status` shows it and the saved machine keeps it.
constexpr std::string_view resident_state_name(ResidentState s) {
  switch (s) {
    case ResidentState::kIdle:
      return "idle";
    case ResidentState::kPlaying:
      return "playing";
    case ResidentState::kStopped:
      return "stopped";
    case ResidentState::kFading:
      return "fading";
    case ResidentState::kResident:
      return "resident";
  }
  return "idle";
}
// The state of that name; none for a name that is no state.
inline std::optional<ResidentState> resident_state_named(std::string_view name) {
  for (ResidentState s : {ResidentState::kIdle, ResidentState::kPlaying, ResidentState::kStopped,
                          ResidentState::kFading, ResidentState::kResident})
    if (resident_state_name(s) == name) return s;
  return std::nullopt;
}
// A state compares equal to its name.
constexpr bool operator==(ResidentState s, std::string_view name) {
  return resident_state_name(s) == name;
}
inline std::ostream& operator<<(std::ostream& out, ResidentState s) {
  return out << resident_state_name(s);
}

struct ResidentRecord {
  std::string name;                   // stand-in name, e.g. "pmd"
  bool genuine = false;               // a genuine program that stayed resident
  uint16_t segment = 0;               // its own memory block (its marks and entry)
  uint16_t buffer_segment = 0;        // its song buffer block, 0 if none
  uint32_t buffer_bytes = 0;          // size of that buffer
  std::vector<uint8_t> vectors;       // vectors it took
  std::vector<FarPtr> saved_vectors;  // what they pointed at before, same order
  ResidentState state = ResidentState::kIdle;
  std::vector<uint8_t> song;                           // the song as the driver would play it
  std::optional<std::string> file;                     // the file name it was told, UTF-8
  bool cut = false;                                    // the song was larger than its buffer
  std::map<std::string, std::string> options;          // as given to `tavikbox load`
  std::map<std::string, std::vector<uint8_t>> extras;  // other data it holds (tones...)
  // The moment it last received its stop command: run serial and Memory::now().
  uint32_t stop_run = kNeverStopped;
  uint64_t stop_moment = 0;
};

}  // namespace tavik
