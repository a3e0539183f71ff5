// The YM2608 synthesiser: register writes in, 16-bit stereo samples out at the chip's
// rate (7,987,200 / 144 Hz). It makes samples only; the chip's timers, status flags and
// interrupt line belong to whoever hosts it.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "sound/adpcm_b.h"
#include "sound/fm.h"
#include "sound/rhythm.h"
#include "sound/ssg.h"

namespace tavik::sound {

// 166,400 / 3 samples per second.
inline constexpr uint32_t kOpnaRateNumerator = 166'400;
inline constexpr uint32_t kOpnaRateDenominator = 3;
inline constexpr uint32_t kOpnaNominalRate = 55'466;

// How loud each channel sounds at the present sample, 0 (silent) to 1 (full level), from
// the channels' envelopes and levels rather than their samples: for level meters.
struct ChannelLevels {
  std::array<float, 6> fm{};
  std::array<float, 3> ssg{};
  float rhythm = 0, adpcm = 0;
};

class Opna {
 public:
  // `port` 0 is the first register bank, 1 the second. Writes take effect from the next
  // generated sample.
  void write(uint8_t port, uint8_t reg, uint8_t value);
  // Fills `out` with out.size() / 2 interleaved left/right samples.
  void generate(std::span<int16_t> out);
  // The rhythm ROM (kRhythmRomBytes bytes); without it the rhythm unit is silent.
  void load_rhythm_rom(std::span<const uint8_t> rom) { rhythm_.load_rom(rom); }
  bool has_rhythm_rom() const { return rhythm_.has_rom(); }

  uint64_t samples() const { return samples_; }
  // Reading the levels changes nothing.
  ChannelLevels levels() const;
  const Fm& fm() const { return fm_; }

 private:
  Fm fm_;
  Ssg ssg_;
  Rhythm rhythm_;
  AdpcmB adpcm_b_;
  uint64_t samples_ = 0;
};

}  // namespace tavik::sound
