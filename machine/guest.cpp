#include "machine/guest.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <exception>
#include <optional>

#include "machine/machine.h"
#include "machine/program.h"

namespace tavik {

namespace {

// The registers an interrupt call passes (Regs) as the processor holds them, and back:
// eight registers and, out of the processor, its flags.
Regs call_regs(const CpuRegs& c) {
  Regs r;
  r.ax = c.ax;
  r.bx = c.bx;
  r.cx = c.cx;
  r.dx = c.dx;
  r.si = c.si;
  r.di = c.di;
  r.ds = c.ds;
  r.es = c.es;
  r.flags = c.flags;
  return r;
}
void put_call_regs(const Regs& r, CpuRegs& c) {
  c.ax = r.ax;
  c.bx = r.bx;
  c.cx = r.cx;
  c.dx = r.dx;
  c.si = r.si;
  c.di = r.di;
  c.ds = r.ds;
  c.es = r.es;
}

constexpr uint8_t kStubOpcode[2] = {0xCD, 0xF0};

std::string hex4(uint16_t v) {
  char b[8];
  std::snprintf(b, sizeof b, "%04X", v);
  return b;
}

// Whose code lies at an address, for a fault's message: a resident's name, the name of
// the program that owns the memory block there, or a description of the place.
std::string program_at(const Machine& m, Linear at) {
  std::optional<McbInfo> block = m.dos.block_containing(at);
  if (!block) return at.value >= 0xF0000 ? "the ROM area" : "memory outside any program";
  if (block->owner == 0) return "a free memory block";
  for (const auto& [key, rec] : m.residents)
    if (rec.segment == block->owner) return rec.name;
  if (const Program* p = m.current_program;
      p != nullptr && p->psp == block->owner && !p->args.empty())
    return p->args[0];
  if (std::optional<McbInfo> owner = m.dos.block_of(block->owner); owner && !owner->name.empty())
    return owner->name;
  if (!block->name.empty()) return block->name;
  return "the program at " + hex4(block->owner);
}

[[noreturn]] void fault(const Machine& m, FarPtr at, const std::string& what,
                        std::optional<std::string> name = std::nullopt) {
  const std::string who = name.value_or(program_at(m, at.linear()));
  throw GuestFault(who + " stopped at " + hex4(at.seg) + ":" + hex4(at.off) + ": " + what +
                       "; the saved machine is unchanged",
                   who, at);
}

std::string exception_text(uint8_t exception) {
  switch (exception) {
    case 0:
      return "division by zero";
    case 6:
      return "an instruction the processor does not know";
    case 13:
      return "an access past the end of a segment";
    default:
      return "processor exception " + std::to_string(exception);
  }
}

enum class Mode {
  kCall,     // ends when the guest returns to kGuestReturn
  kProgram,  // ends when a native routine it calls throws (the program's end)
  kTime,     // ends at the first HLT at or after the deadline
};

// One run of the core on behalf of one native caller. Each has its own core, so that a
// native routine that guest code calls may call guest code in turn.
class Session final : public X86CoreHost {
 public:
  Session(Machine& m, Mode mode, uint64_t budget, uint64_t deadline = 0)
      : m_(m), mode_(mode), budget_(budget), deadline_(deadline), core_(m.mem, *this) {
    next_event_ = m_.bus().next_event();
    // Only pages that hold a routine need a look in the registry before an instruction.
    for (const auto& [at, ref] : m_.routines()) routine_pages_[at >> 12] = true;
  }

  X86Core& core() { return core_; }

  void run() {
    last_if_ = core_.regs().interrupts_enabled();
    irq_check_ = true;
    for (;;) {
      const CoreStop stop = core_.run();
      if (pending_) std::rethrow_exception(pending_);
      if (stop == CoreStop::kFault)
        fault(m_, core_.fault().at, exception_text(core_.fault().exception));
      if (stop == CoreStop::kHost) {
        if (done_) return;
        fault(m_, core_.code(), why_stopped_, who_);
      }
      // HLT: the processor waits for an interrupt.
      const FarPtr at = core_.code();
      if (!core_.regs().interrupts_enabled())
        fault(m_, at, "it halted with interrupts disabled and would never wake");
      if (mode_ == Mode::kTime && m_.clock >= deadline_) return;
      const uint64_t wake = m_.bus().next_event();
      if (mode_ == Mode::kTime && wake > deadline_) {
        // Nothing happens before the deadline: the rest of the time passes idle.
        m_.clock = std::max(m_.clock, deadline_);
        m_.bus().advance_to(m_.clock);
        return;
      }
      if (wake == kNoEvent) fault(m_, at, "it waits for an interrupt that never comes");
      m_.clock = std::max(m_.clock, wake);
      m_.bus().advance_to(m_.clock);
      next_event_ = m_.bus().next_event();
      irq_check_ = true;
      if (!spend(1)) fault(m_, at, why_stopped_);
    }
  }

  // --- X86CoreHost ------------------------------------------------------------------------
  // The devices see a port access at the machine time of the instruction that makes it.
  uint8_t port_in(uint16_t port) override {
    m_.bus().advance_to(m_.clock);
    const uint8_t v = m_.bus().in8(port);
    after_port();
    return v;
  }
  void port_out(uint16_t port, uint8_t value) override {
    m_.bus().advance_to(m_.clock);
    m_.bus().out8(port, value);
    after_port();
  }

  bool software_interrupt(uint8_t n) override {
    const Linear target = m_.vector(n).linear();
    if (m_.routine_at(target) == nullptr) return false;  // guest code, or the IRET stub
    serve(target, n);
    return true;
  }

  bool before_instruction() override {
    if (stop_) return false;
    for (;;) {
      const FarPtr at = core_.code();
      const Linear lin = at.linear();
      if (mode_ == Mode::kCall && lin == kGuestReturn.linear()) {
        done_ = true;
        return false;
      }
      if (routine_pages_[lin.value >> 12] && m_.routine_at(lin) != nullptr) {
        // Reached by a jump or a far call, as when guest code chains to an old vector:
        // the routine serves the interrupt frame on the stack and returns through it.
        serve(lin, vector_of(lin));
        return_from_frame();
        if (stop_) return false;
        continue;
      }
      if (!executable(lin)) {
        // Named after the code that jumped there, not the place it reached.
        why_stopped_ = "it jumped into memory that holds no program";
        who_ = program_at(m_, last_code_);
        return false;
      }
      last_code_ = lin;
      if (!spend(1)) return false;
      m_.clock += kClocksPerInstruction;
      if (m_.clock >= next_event_) {
        m_.bus().advance_to(m_.clock);
        next_event_ = m_.bus().next_event();
        irq_check_ = true;
      }
      const bool if_now = (core_.flags() & CpuRegs::kInterrupt) != 0;
      if (if_now && !last_if_) irq_check_ = true;
      last_if_ = if_now;
      if (if_now && irq_check_) {
        if (deliver_interrupt()) continue;  // the handler's first instruction is next
      }
      return true;
    }
  }

 private:
  bool spend(uint64_t n) {
    executed_ += n;
    m_.guest_stats.instructions += n;
    if (executed_ <= budget_) return true;
    why_stopped_ = "it did not return within " + std::to_string(budget_) + " instructions";
    return false;
  }

  void after_port() {
    // A write may program a timer or end an interrupt; a read may clear a flag.
    next_event_ = m_.bus().next_event();
    irq_check_ = true;
  }

  bool deliver_interrupt() {
    const std::optional<uint8_t> v = m_.bus().take_interrupt();
    if (!v) {
      irq_check_ = false;
      return false;
    }
    ++m_.guest_stats.interrupts;
    const FarPtr target = m_.vector(*v);
    if (m_.routine_at(target.linear()) != nullptr) {
      serve(target.linear(), *v);
      return !stop_;
    }
    if (target.linear() == kIretStub.linear()) return false;  // it returns at once
    const uint16_t flags = core_.flags();
    core_.push16(flags);
    const FarPtr back = core_.code();
    core_.push16(back.seg);
    core_.push16(back.off);
    core_.set_flags(static_cast<uint16_t>(flags & ~(CpuRegs::kInterrupt | CpuRegs::kTrap)));
    last_if_ = false;
    core_.set_code(target);
    return true;
  }

  // The interrupt number a routine reached by a jump serves: its stub says, else the
  // first vector that points at it.
  uint8_t vector_of(Linear at) const {
    if (m_.mem.read8(at) == kStubOpcode[0] && m_.mem.read8(at + 1) == kStubOpcode[1])
      return m_.mem.read8(at + 2);
    for (int n = 0; n < 256; ++n)
      if (m_.vector(static_cast<uint8_t>(n)).linear() == at) return static_cast<uint8_t>(n);
    return 0;
  }

  // Calls the native routine at `at` with the processor's registers, as the routine's
  // interrupt; its answer comes back into them, flags as a service answers them.
  void serve(Linear at, uint8_t n) {
    CpuRegs c = core_.regs();
    Regs r = call_regs(c);
    const Regs in = r;
    try {
      m_.call_routine(at, n, r);
    } catch (...) {
      // Nothing may unwind through the core's C code: the exception waits for run().
      pending_ = std::current_exception();
      stop_ = true;
    }
    m_.call_log.push_back(CallRecord{n, in, r});
    put_call_regs(r, c);
    c.flags = static_cast<uint16_t>((c.flags & ~CpuRegs::kResultFlags) |
                                    (r.flags & CpuRegs::kResultFlags));
    core_.set_regs(c);
  }

  // Returns through the interrupt frame on the stack, keeping the flags a service set.
  void return_from_frame() {
    const uint16_t result = core_.flags();
    const uint16_t ip = core_.pop16();
    const uint16_t cs = core_.pop16();
    const uint16_t flags = core_.pop16();
    core_.set_code(FarPtr(cs, ip));
    core_.set_flags(
        static_cast<uint16_t>((flags & ~CpuRegs::kResultFlags) | (result & CpuRegs::kResultFlags)));
  }

  // Code may run in the kernel's area, in a program's memory block and in the ROM area;
  // anywhere else (the vector table, free memory, a control block, video memory) is a jump
  // into nowhere. The last places found good are kept, as code stays in a few places.
  bool executable(Linear at) {
    for (const Range& r : good_)
      if (at.value >= r.lo && at.value < r.hi) return true;
    std::optional<Range> found;
    if (at.value >= kDosAreaLo && at.value < uint32_t{kArenaFirstMcb} * 16) {
      found = Range{kDosAreaLo, uint32_t{kArenaFirstMcb} * 16};
    } else if (at.value >= 0xF0000) {
      found = Range{0xF0000, kMemorySize};
    } else if (std::optional<McbInfo> b = m_.dos.block_containing(at); b && b->owner != 0) {
      found = Range{uint32_t{b->segment} * 16, (uint32_t{b->segment} + b->paragraphs) * 16};
    }
    if (!found) return false;
    good_[next_good_] = *found;
    next_good_ = (next_good_ + 1) % good_.size();
    return true;
  }

  struct Range {
    uint32_t lo = 0, hi = 0;
  };
  // Below this lie the vector table and the BIOS data area.
  static constexpr uint32_t kDosAreaLo = 0x600;

  Machine& m_;
  Mode mode_;
  uint64_t budget_;
  uint64_t deadline_;
  X86Core core_;
  uint64_t executed_ = 0;
  uint64_t next_event_ = kNoEvent;
  bool irq_check_ = true;
  bool last_if_ = false;
  bool stop_ = false;
  bool done_ = false;
  std::string why_stopped_;
  std::optional<std::string> who_;  // whose fault it is, when not the code at the place
  Linear last_code_;
  std::exception_ptr pending_;
  std::array<bool, (kMemorySize >> 12)> routine_pages_{};
  std::array<Range, 4> good_{};
  size_t next_good_ = 0;
};

// The stack for a call from native code: the kernel's own, or, when guest code is
// already running (a native routine it called calls guest code again), room below it.
CpuRegs entry_regs(const Regs& regs) {
  CpuRegs c;
  put_call_regs(regs, c);
  c.ss = kKernelStackSeg;
  c.sp = kKernelStackTop;
  return c;
}

struct DepthGuard {
  explicit DepthGuard(Machine& m) : m_(m) { ++m_.guest_depth; }
  ~DepthGuard() { --m_.guest_depth; }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;
  Machine& m_;
};

}  // namespace

void boot_rom(Machine& m) {
  write_routine_stub(m, kGuestReturn, 0xFF);
  const uint8_t idle[4] = {0xFB, 0xF4, 0xEB, 0xFC};  // STI; HLT; JMP to the STI
  m.mem.write_block_untracked(kIdleLoop, idle);
}

void write_routine_stub(Machine& m, FarPtr at, uint8_t vector) {
  const uint8_t stub[4] = {kStubOpcode[0], kStubOpcode[1], vector, 0xCF};
  m.mem.write_block_untracked(at, stub);
}

void call_guest(Machine& m, FarPtr target, Regs& regs) {
  Session s(m, Mode::kCall, m.guest_budget.call);
  CpuRegs c = entry_regs(regs);
  // Nested calls take the kernel stack lower down, below the frames already on it.
  c.sp = static_cast<uint16_t>(kKernelStackTop - 0x200 * std::min(m.guest_depth, 2));
  DepthGuard depth(m);
  X86Core& core = s.core();
  core.set_regs(c);
  // The frame INT n pushes, returning to the stop place; the handler starts with IF clear.
  core.push16(static_cast<uint16_t>(regs.flags | 0x0002));
  core.push16(kGuestReturn.seg);
  core.push16(kGuestReturn.off);
  core.set_flags(static_cast<uint16_t>(regs.flags & ~(CpuRegs::kInterrupt | CpuRegs::kTrap)));
  core.set_code(target);
  s.run();
  regs = call_regs(core.regs());
}

void run_guest_program(Machine& m, const CpuRegs& start) {
  Session s(m, Mode::kProgram, m.guest_budget.program);
  DepthGuard depth(m);
  s.core().set_regs(start);
  s.run();
  // A program's code never returns to the host but by ending through DOS.
  fault(m, s.core().code(), "it returned without ending through DOS");
}

void run_guest_time(Machine& m, uint64_t clocks) {
  Session s(m, Mode::kTime, m.guest_budget.call + clocks / kClocksPerInstruction, m.clock + clocks);
  DepthGuard depth(m);
  CpuRegs c;
  c.cs = kIdleLoop.seg;
  c.ip = kIdleLoop.off;
  c.ss = kKernelStackSeg;
  c.sp = kKernelStackTop;
  c.flags = 0x0202;
  s.core().set_regs(c);
  s.run();
}

}  // namespace tavik
