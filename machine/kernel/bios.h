// The PC-98 BIOS services that genuine programs call or probe: INT 18h (keyboard and text
// screen), INT 1Ch (calendar clock) and INT DCh (the DOS extension), and the handler of the
// processor's divide error (INT 00h) that DOS installs. Each vector points at a ROM stub of
// its own, served by one native routine that answers as a machine with no key pressed and
// nothing to configure does.
#pragma once

#include <cstdint>
#include <string_view>

#include "machine/memory/far_ptr.h"
#include "machine/memory/regs.h"

namespace tavik {

class Machine;

// The routine kind under which the BIOS services are registered.
inline constexpr std::string_view kBiosRoutine = "bios";

// Where the BIOS leaves the vectors of the hardware interrupts that no program serves
// (08h-0Fh, the master controller's lines; 10h-17h, the slave's): code in the ROM area that
// ends the interrupt at the controllers and returns. Without it, one interrupt of a line
// nobody serves (a sound board still ticking after its driver was removed) would stay in
// service and hold that line and every line below it for ever.
inline constexpr FarPtr kMasterIrqEnd{0xF000, 0xFF60};
inline constexpr FarPtr kSlaveIrqEnd{0xF000, 0xFF68};
inline constexpr uint8_t kMasterIrqVectors = 0x08;  // the first of each controller's eight
inline constexpr uint8_t kSlaveIrqVectors = 0x10;

// Points the BIOS vectors at their stubs and registers the routine; the hardware
// interrupts' vectors at their end-of-interrupt code.
void boot_bios(Machine& m);

// Whether a vector holds what the machine boots with for a vector no program has taken:
// the IRET byte, or a hardware interrupt's end-of-interrupt code.
bool unclaimed_vector(FarPtr target);

void bios_service(Machine& m, uint16_t instance, uint8_t int_no, Regs& r);

}  // namespace tavik
