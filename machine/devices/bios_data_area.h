// The PC-98 BIOS data area (segment 0040h and up) as the BIOS leaves it at boot, for the
// values that drivers read to learn what machine they run on.
#pragma once

#include "machine/memory/memory.h"

namespace tavik {

void write_bios_data_area(Memory& mem);

}  // namespace tavik
