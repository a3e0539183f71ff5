// ADPCM-B: one sample channel playing 4-bit ADPCM from the chip's 256 KB memory at the
// rate delta-N, with linear interpolation, a linear level and L/R enables. The memory is
// filled through the same registers a driver uses (100h = 60h, then bytes to 108h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tavik::sound {

inline constexpr size_t kAdpcmMemoryBytes = 256 * 1024;

class AdpcmB {
 public:
  AdpcmB() : memory_(kAdpcmMemoryBytes, 0) {}
  void write(unsigned reg, uint8_t value);  // 00h-10h of the second bank
  // Adds the next `n` samples' output (halved) to the enabled sides, while playing.
  void render(int* l, int* r, size_t n);

  bool playing() const { return control_ & kStart; }
  // Its level while playing to a side, 0 to 1, for meters.
  float level() const { return playing() && (pan_type_ & 0xC0) ? level_ / 255.0f : 0.0f; }
  const std::vector<uint8_t>& memory() const { return memory_; }

 private:
  static constexpr uint8_t kStart = 0x80, kRecord = 0x40, kMemData = 0x20, kRepeat = 0x10,
                           kReset = 0x01;
  // Nibbles per address unit: 32-byte units in x8 mode, 4-byte units in x1 mode.
  uint32_t unit_nibbles() const { return (pan_type_ & 2) ? 64 : 8; }
  void fetch();

  std::vector<uint8_t> memory_;
  uint8_t control_ = 0;   // 100h
  uint8_t pan_type_ = 0;  // 101h: L, R, RAM type
  uint16_t start_ = 0, end_ = 0, limit_ = 0, delta_n_ = 0;
  uint8_t level_ = 0;
  uint32_t pointer_ = 0;   // nibble address, 25 bits
  uint32_t position_ = 0;  // 16-bit fraction between decoded values
  int accumulator_ = 0, previous_ = 0, step_ = 127;
};

}  // namespace tavik::sound
