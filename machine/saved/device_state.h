// The devices' state in an image: the interrupt controllers, the interval timer and the
// sound board's bus side with its PCM unit, under a version of their own; and the sound
// chip's whole state (with its ADPCM memory), a section of its own in the chip's own format.
#pragma once

#include <cstdint>
#include <vector>

#include "machine/devices/pc98_hardware.h"
#include "machine/saved/image_fields.h"

namespace tavik {

// The hardware section's body, all but the chip.
void write_hardware(ImageWriter& w, const Pc98Hardware::State& h);
// Refuses a device in no state it can be in; the chip is left empty.
Pc98Hardware::State read_hardware(ImageReader& in);

// The sound chip's section body: the chip's saved state as it stands.
void write_chip(ImageWriter& w, const std::vector<uint8_t>& chip);
// The rest of `in`, checked in full by restoring a chip from it.
std::vector<uint8_t> read_chip(ImageReader& in);

}  // namespace tavik
