// A render's register log, in the replay format, and what the render's writes did: the
// chip's settings at sample 0 as the writes that bring a fresh chip to them, then every
// write the board hands the chip, stamped with its sample from the render's first.
#pragma once

#include <cstdint>
#include <ostream>
#include <vector>

#include "machine/devices/opna_chip.h"
#include "sound/opna.h"
#include "sound/register_log.h"

namespace tavik {

// The writes, all at sample 0, that set a fresh chip up as `chip` stands: every register
// that shapes the sound (the mode, the LFO and timer presets, the SSG, the rhythm levels,
// FM on both banks with each high byte before its low byte, ADPCM-B and the flag mask),
// the ADPCM memory where it holds anything, and then a key-on for each FM channel that
// holds a note.
std::vector<sound::RegisterWrite> chip_snapshot(const sound::Opna& chip);

class ChipRecorder : public OpnaChip::Listener {
 public:
  // `log` may be null.
  explicit ChipRecorder(std::ostream* log) : log_(log) {}

  // Logs the chip's settings at sample 0.
  void snapshot(const sound::Opna& chip);
  void chip_write(const sound::RegisterWrite& w) override;

  // True once a write has started a rhythm sound.
  bool rhythm_keyed() const { return rhythm_keyed_; }

 private:
  std::ostream* log_;
  bool rhythm_keyed_ = false;
};

}  // namespace tavik
