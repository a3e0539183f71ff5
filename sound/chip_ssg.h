// The SSG as the YM2608 itself outputs it: each channel a unipolar level from the chip's
// own 32-step DAC curve while its tone and noise let it through, the three summed, taken
// as the mean of each output sample's 4.5 raw steps (with no delay), scaled to the FM
// output's units and AC-coupled by the board.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace tavik::sound {

class StateWriter;
class StateReader;

class ChipSsg {
 public:
  // The DAC's amplitude by 5-bit level index, full level = 10000 (measured to 4 decimals
  // on a real chip). The curve rises in groups of four, each group's step about double
  // the one before; indices 0 and 1 are silent.
  static constexpr std::array<uint16_t, 32> kAmplitude = {
      0,    0,    49,   75,   105,  131,  156,  183,  228,  276,  321,
      367,  448,  535,  626,  713,  884,  1057, 1225, 1392, 1691, 2013,
      2348, 2670, 3307, 3951, 4573, 5196, 6316, 7528, 8787, 10000};
  static constexpr int kFullAmplitude = 10000;
  // One channel at full level, in output units. The SSG leaves the chip as an analogue
  // voltage that the board mixes with the FM DAC, so this ratio is the board's, not the
  // chip's: estimated at 0.25-0.30 of one FM channel's full scale of 8192, taken in the
  // middle (0.275), uncertain by about 0.8 dB.
  static constexpr int kFullScale = 2252;
  // The board's AC coupling, a first-order high-pass: it takes away the DC that the
  // unipolar output carries.
  static constexpr double kCouplingHz = 20.0;

  void write(unsigned reg, uint8_t value);  // 00h-0Fh
  // The mono contribution for the next `n` output samples, in output units.
  void render(int* out, size_t n);
  // The chip's own output for the next `n` samples, before the board: the three channels'
  // means summed, 1.0 = one channel at full level. The samples are used up as by render().
  void levels(double* out, size_t n);

  // The chip's level index of channel `c` as the registers and envelope give it now.
  unsigned level_index(int c) const;
  // Channel c's present level, 0 to 1, for meters: 0 with both sources off, whose constant
  // level the board's coupling takes away.
  float channel_level(int c) const;

  void save(StateWriter& w) const;
  void restore(StateReader& r);

 private:
  struct Channel {
    uint16_t counter = 0;
    bool tone = false;  // the square's state; the channel is let through while it is low
  };

  // One raw step of the generators; returns the sum of the channels' amplitudes.
  int step();
  // The next sample's mean of the channels' amplitudes, in half steps x kAmplitude.
  int next_weighted();
  int envelope_index() const { return attack_ ? env_step_ : 31 - env_step_; }

  std::array<uint8_t, 16> regs_{};
  std::array<Channel, 3> channels_;
  uint8_t noise_counter_ = 0;
  uint32_t lfsr_ = 0;
  uint16_t env_counter_ = 0;
  uint8_t env_step_ = 0;
  bool attack_ = false, alternate_ = false, hold_ = false, holding_ = false;
  int carried_ = 0;     // the amplitude of the raw step that straddles two samples
  bool odd_ = false;    // the next output sample starts in the middle of a raw step
  double last_in_ = 0;  // the coupling's previous input and output
  double last_out_ = 0;
};

}  // namespace tavik::sound
