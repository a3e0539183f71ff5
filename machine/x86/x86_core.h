// The x86 real-mode processor that runs guest code (the genuine DOS programs a user
// brings). It reads and writes only the machine's 1 MiB memory: every linear address it
// forms is cut to 20 bits, as with A20 off, so no guest access reaches host memory
// outside the machine. Everything else (ports, software interrupts, a look at each
// instruction before it runs) goes to its host, the machine.
#pragma once

#include <cstdint>
#include <memory>

#include "machine/memory/far_ptr.h"
#include "machine/memory/memory.h"

namespace tavik {

struct CpuRegs {
  uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, bp = 0, sp = 0;
  uint16_t cs = 0, ds = 0, es = 0, ss = 0, ip = 0;
  uint16_t flags = 0x0002;

  static constexpr uint16_t kCarry = 0x0001;
  static constexpr uint16_t kTrap = 0x0100;
  static constexpr uint16_t kInterrupt = 0x0200;
  // The flags an instruction's result sets; a service's answer replaces these only.
  static constexpr uint16_t kResultFlags = 0x08D5;  // OF SF ZF AF PF CF

  FarPtr code() const { return FarPtr(cs, ip); }
  bool interrupts_enabled() const { return (flags & kInterrupt) != 0; }
};

class X86CoreHost {
 public:
  virtual ~X86CoreHost() = default;
  virtual uint8_t port_in(uint16_t port) = 0;
  virtual void port_out(uint16_t port, uint8_t value) = 0;
  // INT n was executed (IP already past it). True when the host served it; false lets the
  // processor take it through the vector table.
  virtual bool software_interrupt(uint8_t n) = 0;
  // Before each instruction. False ends the run before the instruction.
  virtual bool before_instruction() = 0;
  // The instruction at `at` raised a divide error (the processor's exception 0); CS:IP
  // still point at it. The host delivers the exception.
  virtual void divide_error(FarPtr at) = 0;
};

// Why a run ended.
enum class CoreStop {
  kHost,    // before_instruction said so
  kHalted,  // HLT; IP is past it
  kFault,   // a processor exception (unknown opcode, protection fault...): see fault()
};

struct CoreFault {
  uint8_t exception = 0;  // 6: unknown opcode, 13: general protection, 0: divide error...
  FarPtr at;              // the instruction that faulted
};

// One processor per machine, made once and kept: a run sets its host for the length of the
// run, and a run nested inside another (guest code calls a native routine that calls guest
// code again) keeps the outer run's whole register state in a frame that it restores when it
// ends.
class X86Core {
 public:
  explicit X86Core(Memory& mem);
  ~X86Core();
  X86Core(const X86Core&) = delete;
  X86Core& operator=(const X86Core&) = delete;

  CpuRegs regs() const;
  void set_regs(const CpuRegs& r);
  // The code place and flags alone, read and written cheaply before each instruction.
  FarPtr code() const;
  void set_code(FarPtr at);
  uint16_t flags() const;
  void set_flags(uint16_t flags);
  uint16_t sp() const;
  void set_sp(uint16_t sp);
  uint16_t ss() const;

  // Pushes and pops words on SS:SP as the processor does.
  void push16(uint16_t v);
  uint16_t pop16();

  // Where ports, interrupts and the look before each instruction go; the previous host is
  // returned, so that a nested run can put it back.
  X86CoreHost* set_host(X86CoreHost* host);

  // Keeps the processor's whole state (every register, its mode, a pending interrupt) and
  // puts it back, in last-in first-out order.
  void push_frame();
  void pop_frame();

  // Guest stores at or above `from` are dropped, as writes to ROM are.
  void set_read_only_from(Linear from) { read_only_from_ = from.value; }

  // What the instruction at CS:IP would do that the processor library does not handle
  // itself, for the host to deal with before it runs:
  struct Hazard {
    // A divide error the library would not catch (it would divide on the host and
    // trap): AAM 0, and IDIV of the most negative 16- or 32-bit dividend by -1.
    bool divide_error = false;
    // The count of a repeated string instruction that counts in ECX (32-bit addressing)
    // beyond what a 16-bit count could: the library runs it whole, with no look between
    // its steps. 0 otherwise.
    uint32_t long_repeats = 0;
  };
  Hazard hazard() const;

  // Guest stores to memory so far: a loop that stores nothing is waiting.
  uint64_t stores() const { return stores_; }

  // Runs until the host stops it, a HLT or a fault.
  CoreStop run();
  const CoreFault& fault() const { return fault_; }

  // Processors made in this process, for showing that a machine keeps its one.
  static uint64_t made();

 private:
  struct Impl;
  friend struct Impl;
  struct Prefixes;
  [[gnu::noinline]] Hazard decode_hazard() const;  // the rare instruction that may trap
  Prefixes prefixes() const;
  uint8_t code_byte(uint32_t k) const;  // byte k of the instruction at CS:IP
  std::unique_ptr<Impl> impl_;
  CoreFault fault_;
  uint32_t read_only_from_ = kMemorySize;
  uint64_t stores_ = 0;
};

}  // namespace tavik
