// The six FM channels with their register interface: operator and channel registers on
// both banks, key on/off (28h), channel-3 special mode (27h bits 7-6) and its
// per-operator frequencies, and the envelope tick every third sample.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "sound/fm_channel.h"

namespace tavik::sound {

class Fm {
 public:
  // `address` is 000h-1FFh (bank 1 adds 100h).
  void write(unsigned address, uint8_t value);
  // `n` samples of all six channels, pan-gated and clamped. The envelope ticks on every
  // third sample from reset; `phase` is the first sample's place in that count (0 ticks).
  void render(int* l, int* r, size_t n, unsigned phase);

  const FmChannel& channel(int c) const { return channels_[c]; }

  void save(StateWriter& w) const;
  void restore(StateReader& r);

 private:
  bool special() const { return mode_ != 0; }
  void refresh_increment(int c, int slot);
  void refresh_channel(int c) {
    for (int s = 0; s < 4; ++s) refresh_increment(c, s);
  }
  void set_mode(unsigned mode);
  void key(uint8_t value);

  std::array<FmChannel, 6> channels_;
  // One latch for the high frequency byte, shared by A4h-A6h and ACh-AEh of both banks.
  uint8_t latch_ = 0;
  // Channel 3's special-mode frequencies of S1, S2 and S3.
  std::array<uint16_t, 3> special_fnum_{};
  std::array<uint8_t, 3> special_block_{};
  unsigned mode_ = 0;  // 27h bits 7-6
};

}  // namespace tavik::sound
