// The PC-98 BIOS services that genuine programs call or probe: INT 18h (keyboard and text
// screen), INT 1Ch (calendar clock) and INT DCh (the DOS extension), and the handler of the
// processor's divide error (INT 00h) that DOS installs. Each vector points at a ROM stub of
// its own, served by one native routine that answers as a machine with no key pressed and
// nothing to configure does.
#pragma once

#include <cstdint>
#include <string_view>

#include "machine/memory/regs.h"

namespace tavik {

class Machine;

// The routine kind under which the BIOS services are registered.
inline constexpr std::string_view kBiosRoutine = "bios";

// Points the BIOS vectors at their stubs and registers the routine.
void boot_bios(Machine& m);

void bios_service(Machine& m, uint16_t instance, uint8_t int_no, Regs& r);

}  // namespace tavik
