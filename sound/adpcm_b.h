// ADPCM-B: one sample channel playing 4-bit ADPCM from the chip's 256 KB memory at the
// rate delta-N, with linear interpolation, a linear level and L/R enables; and the memory
// interface through which a driver fills and reads that memory (100h = 60h or 20h, then
// bytes through 108h). The addressing and the play timing are defined here once: the
// board's flags use the same functions as the samples.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sound/chip_state.h"
#include "sound/opna_registers.h"

namespace tavik::sound {

inline constexpr size_t kAdpcmMemoryBytes = 256 * 1024;

// The bytes of one address unit: 32 in x8 mode (101h bit 1), else 4 (x1 mode).
inline uint32_t adpcm_unit_bytes(uint8_t mode) {
  return (mode & reg::kAdpcmX8) ? 32 : 4;
}

// Playback advances delta-N per output sample in units of 1/kAdpcmPositionOne nibble.
inline constexpr uint32_t kAdpcmPositionOne = 0x10000;

// The progress (in those units) after which a playback started with `control` stops on
// its own: from memory without repeat, every nibble from the start unit to the end of the
// stop unit; 0 when it plays until told to stop (repeating, fed by the CPU, or a stop
// address before the start).
uint64_t adpcm_play_length(uint8_t control, uint8_t mode, uint16_t start, uint16_t stop);

// The memory and its access pointer as a driver reaches them through 108h. The pointer
// runs from the start address, wraps to 0 at the limit address and stops, with the end
// flag, after the stop address's last byte; a read gives the byte two reads behind, as
// the chip reads ahead.
class AdpcmMemory {
 public:
  struct Addresses {
    uint32_t unit;
    uint16_t start, stop, limit;
  };

  AdpcmMemory() : bytes_(kAdpcmMemoryBytes, 0) {}
  // The next access starts from the start address (a new mode, unit or start address).
  void restart() { reload_ = true; }
  void write(const Addresses& a, uint8_t value);
  uint8_t read(const Addresses& a);
  // True once an access passed the stop address: later accesses are refused.
  bool at_end() const { return at_end_; }
  uint8_t latch() const { return latch_; }

  uint8_t byte(uint32_t address) const { return bytes_[address % kAdpcmMemoryBytes]; }
  const std::vector<uint8_t>& bytes() const { return bytes_; }

  void save(StateWriter& w) const;
  void restore(StateReader& r);

 private:
  void begin(const Addresses& a, uint8_t dummy_reads);
  void step(const Addresses& a);

  std::vector<uint8_t> bytes_;
  uint32_t pointer_ = 0;     // byte address of the next access
  bool reload_ = false;      // load the pointer from the start address first
  bool at_end_ = false;      // the stop address was passed: accesses stop
  uint8_t dummy_reads_ = 0;  // reads still to pass before data comes
  uint8_t latch_ = 0;        // what the last read gave
};

class AdpcmB {
 public:
  void write(unsigned reg, uint8_t value);  // 00h-10h of the second bank
  // The data register read in memory-read mode (the last byte read otherwise).
  uint8_t read_memory();
  // Adds the next `n` samples' output (halved) to the enabled sides, while playing.
  void render(int* l, int* r, size_t n);

  bool playing() const { return control_ & reg::kAdpcmStart; }
  // Its level while playing to a side, 0 to 1, for meters.
  float level() const {
    return playing() && (pan_type_ & (reg::kAdpcmLeft | reg::kAdpcmRight)) ? level_ / 255.0f : 0.0f;
  }
  const AdpcmMemory& memory() const { return memory_; }

  void save(StateWriter& w) const;
  void restore(StateReader& r);

 private:
  // The decoder's step size: its limits, its start and its factors (in 1/64) by code.
  static constexpr int kStepMin = 127, kStepMax = 24576;
  // Nibbles per address unit.
  uint32_t unit_nibbles() const { return 2 * adpcm_unit_bytes(pan_type_); }
  AdpcmMemory::Addresses addresses() const {
    return {adpcm_unit_bytes(pan_type_), start_, end_, limit_};
  }
  bool memory_access(uint8_t direction) const {
    using namespace reg;
    return (control_ & (kAdpcmStart | kAdpcmRecord | kAdpcmMemData)) == (direction | kAdpcmMemData);
  }
  void fetch();

  AdpcmMemory memory_;
  uint8_t control_ = 0;   // 100h
  uint8_t pan_type_ = 0;  // 101h: L, R, RAM type
  uint16_t start_ = 0, end_ = 0, limit_ = 0, delta_n_ = 0;
  uint8_t level_ = 0;
  uint32_t pointer_ = 0;   // playback's nibble address, 25 bits
  uint32_t position_ = 0;  // fraction between decoded values, in 1/kAdpcmPositionOne
  int accumulator_ = 0, previous_ = 0, step_ = kStepMin;
};

}  // namespace tavik::sound
