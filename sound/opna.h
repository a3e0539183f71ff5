// The YM2608 synthesiser: register writes in, 16-bit stereo samples out at the chip's
// rate (7,987,200 / 144 Hz). It makes samples and keeps its registers and its ADPCM
// memory; the chip's timers, status flags and interrupt line belong to whoever hosts it.
// Its whole state can be saved and restored, so that a render can stop at any sample
// and go on later as if it never stopped.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "sound/adpcm_b.h"
#include "sound/fm.h"
#include "sound/rhythm.h"
#include "sound/ssg.h"

namespace tavik::sound {

// 166,400 / 3 samples per second.
inline constexpr uint32_t kOpnaRateNumerator = 166'400;
inline constexpr uint32_t kOpnaRateDenominator = 3;
inline constexpr uint32_t kOpnaNominalRate = 55'466;

class Opna {
 public:
  using Registers = std::array<std::array<uint8_t, 256>, 2>;

  // `port` 0 is the first register bank, 1 the second. Writes take effect from the next
  // generated sample.
  void write(uint8_t port, uint8_t reg, uint8_t value);
  // The data register 108h read in memory-read mode: the ADPCM memory, two reads behind.
  uint8_t read_adpcm_memory() { return adpcm_b_.read_memory(); }
  // Fills `out` with out.size() / 2 interleaved left/right samples.
  void generate(std::span<int16_t> out);
  // The rhythm ROM (kRhythmRomBytes bytes); without it the rhythm unit is silent.
  void load_rhythm_rom(std::span<const uint8_t> rom) { rhythm_.load_rom(rom); }
  bool has_rhythm_rom() const { return rhythm_.has_rom(); }

  uint64_t samples() const { return samples_; }
  const Fm& fm() const { return fm_; }
  // Each bank's registers as last written.
  const Registers& registers() const { return regs_; }
  const AdpcmMemory& adpcm_memory() const { return adpcm_b_.memory(); }
  bool adpcm_playing() const { return adpcm_b_.playing(); }

  // The whole state but the rhythm ROM, which stays as loaded. restore() throws
  // std::invalid_argument for bytes that save() cannot have written, leaving the chip as
  // it was.
  std::vector<uint8_t> save() const;
  void restore(std::span<const uint8_t> state);

 private:
  Registers regs_{};
  Fm fm_;
  Ssg ssg_;
  Rhythm rhythm_;
  AdpcmB adpcm_b_;
  uint64_t samples_ = 0;
};

}  // namespace tavik::sound
