#include "machine/devices/bios_data_area.h"

namespace tavik {

namespace {

struct BiosByte {
  uint16_t offset;  // in segment 0000h
  uint8_t value;
};

// Everything not listed reads zero (0538h among them).
constexpr BiosByte kBiosBytes[] = {
    // BIOS_FLAG1: bits 2-0 = 4, 640 KB of main memory; bit 7 clear, the 5/10 MHz family,
    // whose interval timer runs at 2.4576 MHz.
    {0x0501, 0x04},
};

}  // namespace

void write_bios_data_area(Memory& mem) {
  for (const BiosByte& b : kBiosBytes) mem.write8(FarPtr(0, b.offset), b.value);
}

}  // namespace tavik
