// What a stand-in driver records about itself (or, for a genuine program that stayed
// resident, what the machine noted about it: its name, memory and vectors): where it lives, what it holds and what it
// is doing. Kept by the machine and saved with it; `tavikbox status` and `dump` read it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "machine/far_ptr.h"

namespace tavik {

// A run serial no run has: a record that has not been stopped in any run.
inline constexpr uint32_t kNeverStopped = 0xFFFFFFFFu;

struct ResidentRecord {
  std::string name;                                    // stand-in name, e.g. "pmd"
  bool genuine = false;                                // a genuine program that stayed resident
  uint16_t segment = 0;                                // its own memory block (its marks and entry)
  uint16_t buffer_segment = 0;                         // its song buffer block, 0 if none
  uint32_t buffer_bytes = 0;                           // size of that buffer
  std::vector<uint8_t> vectors;                        // vectors it took
  std::vector<FarPtr> saved_vectors;                   // what they pointed at before, same order
  std::string state = "idle";                          // idle, playing, stopped, fading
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
