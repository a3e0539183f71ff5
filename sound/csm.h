// Composite sine mode (27h bits 7-6 = 10b): every overflow of timer A keys on all four
// operators of FM channel 3 for one sample. The synthesiser keeps its own copy of timer A
// for it, run by the same registers with the chip's rules: 24h holds bits 9-2 of the
// preset and 25h bits 1-0, a LOAD bit going from 0 to 1 in 27h starts the count from the
// preset, and each overflow reloads it.
#pragma once

#include <cstdint>

namespace tavik::sound {

class StateWriter;
class StateReader;

class Csm {
 public:
  static constexpr unsigned kTimerASteps = 1024;  // one count per sample
  static constexpr uint8_t kModeMask = 0xC0, kModeCsm = 0x80, kLoadA = 0x01;

  void write(unsigned reg, uint8_t value);  // 24h, 25h and 27h; others are ignored
  // Once per sample, at the key step: true when this sample carries the key-on pulse
  // (timer A overflows on it while the mode is on).
  bool pulse();

  bool csm_on() const { return (control_ & kModeMask) == kModeCsm; }
  bool running() const { return running_; }

  void save(StateWriter& w) const;
  void restore(StateReader& r);

 private:
  unsigned period() const { return kTimerASteps - ((unsigned{high_} << 2) | (low_ & 3u)); }

  uint8_t high_ = 0, low_ = 0, control_ = 0;
  bool running_ = false;
  uint16_t remaining_ = 0;  // samples before the overflow
};

}  // namespace tavik::sound
