// The YM2608 synthesiser: register writes in, 16-bit stereo samples out at the chip's
// rate (7,987,200 / 144 Hz). It makes samples and keeps its registers and its ADPCM
// memory; the chip's timers, status flags and interrupt line belong to whoever hosts it.
// Its whole state can be saved and restored, so that a render can stop at any sample
// and go on later as if it never stopped.
//
// It makes samples in one of two modes. The reference mode follows the reference
// renderer's rules exactly. The hardware mode does what the chip does: its own envelope
// with the SSG-type shapes, the LFO, composite sine mode and 29h, in the chip's order
// (ChipFm); the SSG's own levels and unipolar output through the board (ChipSsg); the
// rhythm unit's muting. ADPCM-B and the mixing are the same in both. The 86 board's PCM
// output, which is the board's and not the chip's, is added last in both.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "sound/adpcm_b.h"
#include "sound/chip_fm.h"
#include "sound/chip_ssg.h"
#include "sound/fm.h"
#include "sound/pcm_dac.h"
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
enum class ChipMode : uint8_t { kReference, kHardware };

class Opna {
 public:
  using Registers = std::array<std::array<uint8_t, 256>, 2>;

  // Made in the reference mode unless told otherwise.
  Opna() = default;
  explicit Opna(ChipMode mode) : mode_(mode) {}

  ChipMode mode() const { return mode_; }
  // Switches to the other mode between samples. Its FM and SSG take the registers as they
  // stand and key again the slots that are held: phases and envelope positions cannot be
  // carried from one model to the other, so held notes start again from their attack.
  void set_mode(ChipMode mode);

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

  // The 86 board's DAC from master clock `at` of this chip's time (sample n begins at
  // n x 144), in time order: the values it holds and the attenuation it is played at.
  void pcm_hold(uint64_t at, int16_t left, int16_t right) { pcm_.hold(at, left, right); }
  void pcm_attenuation(uint64_t at, uint8_t attenuation) { pcm_.set_attenuation(at, attenuation); }
  // The DAC's waiting changes take effect at once, from the next sample.
  void pcm_settle() { pcm_.settle(); }

  uint64_t samples() const { return samples_; }
  // Reading the levels changes nothing.
  ChannelLevels levels() const;
  // The reference mode's FM unit (the hardware mode's is chip_fm()).
  const Fm& fm() const { return fm_; }
  const ChipFm& chip_fm() const { return chip_fm_; }
  // The slots (bit 0 = S1 ... bit 3 = S4) keyed on FM channel `c` (0-5), in either mode.
  uint8_t keyed_slots(int c) const;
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
  bool hardware() const { return mode_ == ChipMode::kHardware; }
  // Brings the mode's FM and SSG, made anew, to the registers and held keys.
  void rebuild(uint8_t keyed[6]);

  ChipMode mode_ = ChipMode::kReference;
  Registers regs_{};
  Fm fm_;
  Ssg ssg_;
  ChipFm chip_fm_;
  ChipSsg chip_ssg_;
  Rhythm rhythm_;
  AdpcmB adpcm_b_;
  PcmDac pcm_;
  uint64_t samples_ = 0;
};

}  // namespace tavik::sound
