// The emulated PC-98 MS-DOS machine: one context object that holds everything a run
// touches, so that tests build it cheaply in memory and the host saves it between runs.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "machine/devices/pc98_bus.h"
#include "machine/devices/pc98_hardware.h"
#include "machine/dos/dos.h"
#include "machine/kernel/guest.h"
#include "machine/kernel/resident_record.h"
#include "machine/kernel/routines.h"
#include "machine/memory/far_ptr.h"
#include "machine/memory/memory.h"
#include "machine/memory/regs.h"

namespace tavik {

class Program;

// Fixed places of the machine's own code and data.
inline constexpr FarPtr kIretStub{0xF000, 0xFF53};  // one IRET byte in the ROM area
inline constexpr FarPtr kDosEntry{0x0070, 0x0000};  // the kernel's INT 21h entry
inline constexpr uint16_t kArenaFirstMcb = 0x0100;  // first memory control block
inline constexpr uint16_t kArenaEnd = 0xA000;       // the arena ends below A000:0000

struct CallRecord {
  uint8_t int_no = 0;
  Regs in;
  Regs out;
};

class Machine {
 public:
  // A freshly booted machine: vectors at the IRET stub, INT 21h at the DOS kernel,
  // one free arena block from kArenaFirstMcb up to kArenaEnd, the BIOS data area filled in.
  explicit Machine(RoutineKinds kinds);
  ~Machine();
  // The DOS kernel refers back to its machine, so a machine is never copied or moved.
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  Memory mem;
  Dos dos{*this};
  // Machine time in master clocks, the one clock every device reads; it passes only while
  // guest code runs, and is saved.
  uint64_t clock = 0;
  // The interrupt controllers, interval timer and sound board that guest code reaches
  // through ports.
  Pc98Hardware hardware{clock};

  // Executes software interrupt n: the routine at the vector's target runs; guest code
  // there runs until it returns; the IRET stub returns with the registers unchanged.
  void interrupt(uint8_t n, Regs& regs);
  // Calls the native routine registered at `at` as interrupt n; false when there is none.
  bool call_routine(Linear at, uint8_t n, Regs& regs);

  FarPtr vector(uint8_t n) const;
  void set_vector(uint8_t n, FarPtr target);

  void register_routine(Linear at, std::string kind, uint16_t instance);
  const RoutineRef* routine_at(Linear at) const;
  // Drops every routine whose address lies in [lo, hi); DOS does this when a block is freed.
  void remove_routines_in(Linear lo, uint32_t hi);
  const std::map<uint32_t, RoutineRef>& routines() const { return routines_; }

  // The interrupts the last DOS program run issued through its gateway, in order.
  std::vector<CallRecord> call_log;

  // What the stand-in drivers record about themselves, by stand-in name.
  std::map<std::string, ResidentRecord> residents;

  // Counts the program runs this machine has seen; with Memory::now() it names a moment
  // that a later run can tell is not its own.
  uint32_t run_serial = 0;

  RoutineKinds kinds() const { return kinds_; }

  // What guest code reaches through ports and interrupt lines: the hardware, or a bus a
  // test or benchmark puts in its place.
  Pc98Bus& bus() { return bus_ ? *bus_ : hardware; }
  void set_bus(std::unique_ptr<Pc98Bus> bus) { bus_ = std::move(bus); }
  GuestBudget guest_budget;
  GuestStats guest_stats;
  int guest_depth = 0;       // guest runs in progress (a native routine may call guest code again)
  DivideError divide_error;  // the last one, for the machine's own handler
  // The processor that runs guest code: made at the first guest run and kept.
  X86Core& core();

  // The DOS program that is running (set by run_program for the length of the run), so
  // that INT 21h 09h, 31h and 4Ch reach its console and its end. Not owned; null between
  // runs.
  Program* current_program = nullptr;

 private:
  RoutineKinds kinds_;
  std::map<uint32_t, RoutineRef> routines_;
  std::unique_ptr<Pc98Bus> bus_;
  std::unique_ptr<X86Core> core_;
  friend class SavedMachine;
};

}  // namespace tavik
