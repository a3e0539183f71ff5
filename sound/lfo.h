// The chip's one low-frequency oscillator (22h) and what it does to the FM operators:
// vibrato through the phase increment (each channel's PMS) and tremolo through the
// attenuation (each channel's AMS, each operator's AM-ON bit).
#pragma once

#include <array>
#include <cstdint>

namespace tavik::sound {

class StateWriter;
class StateReader;

class Lfo {
 public:
  // Samples per step of the 7-bit step counter, by 22h bits 2-0.
  static constexpr std::array<uint8_t, 8> kSamplesPerStep = {108, 77, 71, 67, 62, 44, 8, 5};
  static constexpr unsigned kSteps = 128;     // one period of both waves
  static constexpr uint8_t kEnable = 0x08;    // 22h bit 3
  static constexpr int kAmWhileOff = 63;      // the tremolo value held while the LFO is off
  static constexpr unsigned kRestartSub = 2;  // the sub-counter's value after a step

  void write(uint8_t value);  // 22h
  // Once per sample, before the operators use pm() and am().
  void step();

  bool enabled() const { return (reg_ & kEnable) != 0; }
  unsigned counter() const { return step_; }
  // The vibrato value, -7..7: 0 up to 7 and back over the first half, down to -7 and back
  // over the second, each value held for four steps.
  int pm() const;
  // The tremolo value, 0..63: a triangle from its top at step 0 to 0 at step 63 and back.
  int am() const;

  void save(StateWriter& w) const;
  void restore(StateReader& r);

 private:
  uint8_t reg_ = 0;
  uint8_t sub_ = 0;   // samples into the current step
  uint8_t step_ = 0;  // 0..127
};

// The vibrato offset of an F-number for a channel's PMS (0-7) at vibrato value `pm`, in
// half F-number steps, signed like `pm`.
int lfo_pm_offset(unsigned fnum, unsigned pms, int pm);
// The phase increment's base before detune: (F x 2^B) / 2, with the F-number moved by
// `offset` half steps (the 12-bit doubled F-number wraps as on the chip).
uint32_t lfo_modulated_base(unsigned fnum, unsigned block, int offset);
// The tremolo in envelope steps for a channel's AMS (0-3): 0, up to 15, 63 or 126.
inline unsigned lfo_am_term(int am, unsigned ams) {
  constexpr uint8_t kAmShift[4] = {7, 3, 1, 0};
  return static_cast<unsigned>(2 * am) >> kAmShift[ams & 3];
}

}  // namespace tavik::sound
