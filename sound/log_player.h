// Renders a register log through the chip: before output sample N every write stamped N
// is applied, in order, and the samples go to a sink in blocks.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "sound/audio_sink.h"
#include "sound/opna.h"
#include "sound/register_log.h"

namespace tavik::sound {

// Samples at the chip's rate for a length in seconds (rounded to the nearest sample).
uint64_t samples_for_seconds(double seconds);

// Generates `total` samples from the chip's current state. The writes are stamped with
// the chip's own sample count (0 for a fresh chip); those stamped before the end are
// applied. `progress` (when set) hears the number of samples done after each block.
void play_log(Opna& chip, std::span<const RegisterWrite> writes, uint64_t total, AudioSink& sink,
              const std::function<void(uint64_t)>& progress = {});

// True when a write starts a rhythm sound (which needs the ROM to be heard).
bool keys_rhythm(uint8_t port, uint8_t reg, uint8_t value);

}  // namespace tavik::sound
