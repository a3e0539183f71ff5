// Carries the sound board's register writes from machine time into the synthesiser: each
// write is stamped with its sample index (master clocks since the start / 144), held until
// the machine has run past it, and applied just before that sample is generated; every
// write can also go to a register log in the replay format.
#pragma once

#include <array>
#include <cstdint>
#include <ostream>
#include <vector>

#include "machine/pc98_bus.h"
#include "sound/audio_sink.h"
#include "sound/opna.h"
#include "sound/register_log.h"

namespace tavik {

class ChipRecorder : public OpnaWriteSink {
 public:
  // `start` is the machine time of sample 0; `log` may be null.
  ChipRecorder(sound::Opna& chip, uint64_t start, std::ostream* log)
      : chip_(chip), start_(start), log_(log) {}

  void opna_write(uint64_t now, uint8_t port, uint8_t reg, uint8_t value) override;

  // Writes the chip's registers as the machine holds them (each bank as last written)
  // at sample 0, so that the synthesiser starts from the same settings: everything but
  // the key, start and data registers, and the ADPCM memory where it holds anything.
  void restore(const std::array<std::array<uint8_t, 256>, 2>& regs,
               const std::vector<uint8_t>& adpcm_memory);

  // Generates samples up to `samples` in total, applying the writes stamped before it.
  void generate_to(uint64_t samples, sound::AudioSink& sink);

  uint64_t samples() const { return done_; }
  // True once a write has started a rhythm sound.
  bool rhythm_keyed() const { return rhythm_keyed_; }

 private:
  void put(uint64_t sample, uint8_t port, uint8_t reg, uint8_t value);

  sound::Opna& chip_;
  uint64_t start_;
  std::ostream* log_;
  std::vector<sound::RegisterWrite> pending_;
  size_t next_ = 0;
  uint64_t done_ = 0;
  bool rhythm_keyed_ = false;
};

}  // namespace tavik
