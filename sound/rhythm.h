// The rhythm unit: six drum sounds decoded from the user's 8,192-byte ROM (ADPCM-A),
// started and stopped through 10h, with a total level (11h) and per-sound pan and level
// (18h-1Dh). Without a ROM the registers still work and the unit is silent.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "sound/chip_state.h"

namespace tavik::sound {

inline constexpr size_t kRhythmRomBytes = 8192;

// The ADPCM-A decoder: a wrapping 12-bit accumulator and a step index 0-48.
struct AdpcmADecoder {
  int acc = 0;  // 0..4095
  int index = 0;
  // Decodes one 4-bit code; returns the signed 12-bit output.
  int decode(unsigned code);
};

class Rhythm {
 public:
  // Decodes the six sounds from the ROM; `rom` must hold kRhythmRomBytes bytes.
  void load_rom(std::span<const uint8_t> rom);
  bool has_rom() const { return !sounds_[0].samples.empty(); }
  void write(unsigned reg, uint8_t value);  // 10h-1Dh
  // Adds the playing sounds to the left and right sums of the next `n` samples, at the
  // reference's levels or, with `chip_levels`, at the chip's (chip_scale).
  void render(int* l, int* r, size_t n, bool chip_levels = false);

  // The sounds' play state and levels; the decoded ROM stays as it is.
  void save(StateWriter& w) const;
  void restore(StateReader& r);

  // The loudest sound playing now, 0 to 1, for meters.
  float level() const;
  // A sound's length in output samples (0 without a ROM).
  size_t length(int sound) const { return sounds_[sound].samples.size() * sounds_[sound].hold; }
  // The output value of a decoded sample at attenuation a (0..94).
  static int scale(int s12, int a) { return (s12 * (15 - (a & 7))) >> (1 + (a >> 3)); }
  // The same as the chip makes it: a sound at attenuation kChipMutedFrom or more is
  // silent, and every audible value has its two lowest bits clear.
  static constexpr int kChipMutedFrom = 63;
  static int chip_scale(int s12, int a) { return a >= kChipMutedFrom ? 0 : scale(s12, a) & ~3; }

 private:
  struct Sound {
    std::vector<int16_t> samples;
    unsigned hold = 3;  // output samples per decoded value
    bool playing = false;
    uint32_t position = 0;  // output samples since its start
    uint8_t control = 0;    // 18h-1Dh: L, R, level
  };
  std::array<Sound, 6> sounds_;
  uint8_t total_level_ = 0;
};

}  // namespace tavik::sound
