// Finds a song's loop in the register writes a driver makes, for drivers that do not
// report their loops: the loop is a stretch of writes that comes again exactly (the same
// writes at the same relative samples) over a whole period, seen twice. A period must be
// long enough to be a song's loop and must start a sound, so that a held note's repeated
// writes or a driver's idle ticks after a song has ended are not taken for one. Since a
// phrase played twice within a song looks the same, a loop is confirmed only when the
// writes go on repeating for one period more; one that stops repeating is dropped and the
// search goes on.
#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "machine/devices/opna_chip.h"

namespace tavik {

class StreamLoopFinder final : public OpnaChip::Watcher {
 public:
  // The shortest loop taken: a second at the chip's rate.
  static constexpr uint64_t kMinPeriod = 55'466;

  // `start` is the machine time of sample 0.
  explicit StreamLoopFinder(uint64_t start) : start_(start) {}

  void opna_write(uint64_t now, uint8_t port, uint8_t reg, uint8_t value) override;
  // The same write stamped with its sample.
  void add(uint64_t sample, uint8_t port, uint8_t reg, uint8_t value);

  struct Loop {
    uint64_t start = 0;   // the sample of the loop's first write: the intro's length
    uint64_t period = 0;  // samples
  };
  // The first loop seen twice and confirmed, once it has been.
  const std::optional<Loop>& found() const { return found_; }

 private:
  struct Write {
    uint64_t sample;
    uint32_t gap;  // samples since the write before it
    uint8_t port, reg, value;
    bool sounds;  // starts or raises a sound
  };
  // A period `distance` writes long that the writes from `run_start` on repeat.
  struct Candidate {
    size_t distance, run_start;
  };
  bool same(size_t a, size_t b) const;
  uint64_t fingerprint(size_t at) const;
  void try_candidate(size_t at, size_t earlier);

  uint64_t start_;
  std::vector<Write> writes_;
  std::unordered_map<uint64_t, std::vector<size_t>> seen_;  // fingerprint: sounding writes
  std::vector<Candidate> candidates_;
  // A loop seen twice, until its third period has repeated too.
  std::optional<Candidate> confirming_;
  size_t confirmed_at_ = 0;  // the write that completes the third period
  std::optional<Loop> found_;
};

}  // namespace tavik
