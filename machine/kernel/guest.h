// Guest code in the machine: the x86 core run on the machine's memory, vectors, devices
// and time. Calls go both ways: a native program's interrupt whose vector points at guest
// code runs the core until the guest returns; a guest's interrupt (or a jump) into a
// native routine (DOS, the BIOS, taviksp, a stand-in) calls that routine. Hardware
// interrupts reach guest code as on the real computer, whenever IF is set.
//
// Machine time counts master clocks (kMasterClockHz); each instruction costs
// kClocksPerInstruction, and a HLT with interrupts enabled jumps to the next device event.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "machine/devices/pc98_bus.h"
#include "machine/memory/far_ptr.h"
#include "machine/memory/host_error.h"
#include "machine/memory/regs.h"
#include "machine/x86/x86_core.h"

namespace tavik {

class Machine;

// About 4 million instructions a second, as the drivers were calibrated on.
inline constexpr uint64_t kClocksPerInstruction = 2;

// Places in the ROM area that the machine's own code uses.
inline constexpr FarPtr kGuestReturn{0xF000, 0xFF40};  // where a native call's guest code returns
inline constexpr FarPtr kIdleLoop{0xF000, 0xFF48};   // STI; HLT; JMP back: idle between interrupts
inline constexpr FarPtr kBiosStubs{0xF000, 0xFE00};  // the BIOS services' stubs, 4 bytes each

// The ROM area: the machine's own code. Guest stores there are dropped, as on ROM.
inline constexpr Linear kRomArea{0xE8000};

// The stack that native calls into guest code use, in the kernel's area below the arena.
inline constexpr uint16_t kKernelStackSeg = 0x00A0;
inline constexpr uint16_t kKernelStackTop = 0x0600;

// How much machine time (master clocks) guest code may take before it counts as never
// returning: a few seconds, far more than a driver's install or interrupt takes.
struct GuestBudget {
  uint64_t call = 2 * kMasterClockHz;     // one interrupt from a native program
  uint64_t program = 5 * kMasterClockHz;  // one genuine program from its start to its end
};

// Where the last divide error came from, for the machine's own handler of exception 0.
struct DivideError {
  FarPtr at;            // the instruction that raised it
  std::string program;  // whose code that is
};

// Guest code went wrong: an unknown instruction, a jump into nowhere, no return within its
// budget. The run ends without saving the machine.
struct GuestFault : HostError {
  GuestFault(const std::string& line, std::string name, FarPtr where)
      : HostError(line), program(std::move(name)), at(where) {}
  std::string program;
  FarPtr at;
};

// A program's name as fault, status and memory lines show it: readable, with no escape
// sequence or control byte that could reach the terminal.
std::string shown_program_name(std::string_view name);

// Throws the GuestFault of `who`'s code at `at`: "NAME stopped at SSSS:OOOO: what; ...".
[[noreturn]] void throw_guest_fault(const std::string& who, FarPtr at, const std::string& what);

// Writes the machine's own code in the ROM area (the return place, the idle loop).
void boot_rom(Machine& m);

// Writes a native routine's ROM stub, `CD F0 nn CF` (INT F0h, the vector number, IRET), so
// that guest code chaining to the vector reaches the routine and a probe reads real code.
void write_routine_stub(Machine& m, FarPtr at, uint8_t vector);

// Native code calls guest code at `target` as an INT instruction would: the registers go
// in and come back. Throws GuestFault.
void call_guest(Machine& m, FarPtr target, Regs& regs);

// Runs guest code from `start` (a loaded program's entry) until a native routine it calls
// ends it by throwing (DOS 4Ch or 31h throw ProgramExit), which is passed on. Throws
// GuestFault when it faults or outruns the program budget.
void run_guest_program(Machine& m, const CpuRegs& start);

// Runs machine time forward by `clocks` with the guest idle between interrupts, so that
// resident guest code serves the devices' interrupts. It returns at the first idle moment
// at or after that time (a handler running then finishes first; Machine::clock says where
// it ended). Throws GuestFault.
void run_guest_time(Machine& m, uint64_t clocks);

// The counters of guest work since the machine was made, for benchmarks.
struct GuestStats {
  uint64_t instructions = 0;
  uint64_t interrupts = 0;  // hardware interrupts delivered
};

}  // namespace tavik
