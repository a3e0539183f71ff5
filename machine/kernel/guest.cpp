#include "machine/kernel/guest.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <exception>
#include <optional>
#include <string_view>
#include <vector>

#include "machine/kernel/machine.h"
#include "machine/kernel/program.h"
#include "machine/text/cp932.h"
#include "machine/text/readable_text.h"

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
constexpr uint8_t kDivideError = 0;

std::string hex4(uint16_t v) {
  char b[8];
  std::snprintf(b, sizeof b, "%04X", v);
  return b;
}

std::string place_text(FarPtr at) {
  return hex4(at.seg) + ":" + hex4(at.off);
}

// A port as the drivers' sources write it: 18Ch, 71h, A460h.
std::string port_text(uint16_t port) {
  char b[8];
  std::snprintf(b, sizeof b, "%Xh", port);
  return b;
}

// The program whose memory block holds an address: the running program, a resident, the
// block owner's name; nothing outside any program's memory.
std::optional<std::string> owner_of_code(const Machine& m, Linear at) {
  std::optional<McbInfo> block = m.dos.block_containing(at);
  if (!block || block->owner == 0) return std::nullopt;
  if (const Program* p = m.current_program;
      p != nullptr && p->psp == block->owner && !p->args.empty())
    return p->args[0];
  for (const auto& [key, rec] : m.residents)
    if (rec.segment == block->owner) return rec.name;
  if (std::optional<McbInfo> owner = m.dos.block_of(block->owner); owner && !owner->name.empty())
    return owner->name;
  if (!block->name.empty()) return block->name;
  return "the program at " + hex4(block->owner);
}

// Whose code lies at an address, for a fault's message: a program's name, or a
// description of the place.
std::string program_at(const Machine& m, Linear at) {
  if (std::optional<std::string> name = owner_of_code(m, at)) return *name;
  if (at.value >= kRomArea.value) return "the machine's own code";
  return m.dos.block_containing(at) ? "a free memory block" : "memory outside any program";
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

// "bit 3", "bits 0 and 7", "bits 0, 1 and 7".
std::string bits_text(uint16_t mask) {
  std::vector<int> bits;
  for (int b = 0; b < 16; ++b)
    if ((mask >> b) & 1) bits.push_back(b);
  std::string s = bits.size() == 1 ? "bit " : "bits ";
  for (size_t i = 0; i < bits.size(); ++i) {
    if (i > 0) s += i + 1 == bits.size() ? " and " : ", ";
    s += std::to_string(bits[i]);
  }
  return s;
}

// The bits a poll at `in_at` tests: the mask of a TEST or AND of AL (or AX) with a
// constant right after the IN, if that is what follows it.
std::optional<uint16_t> tested_bits(const Memory& mem, FarPtr in_at) {
  const uint8_t in = mem.read8(in_at);
  const uint16_t length = in == 0xE4 || in == 0xE5 ? 2 : in == 0xEC || in == 0xED ? 1 : 0;
  if (length == 0) return std::nullopt;
  const FarPtr next = in_at + length;
  const uint8_t op = mem.read8(next), b1 = mem.read8(next + 1), b2 = mem.read8(next + 2);
  if (op == 0xA8 || op == 0x24) return b1;  // TEST AL, imm / AND AL, imm
  if (op == 0xF6 && b1 == 0xC0) return b2;  // TEST AL, imm (the long form)
  if (op == 0xA9 || op == 0x25) return static_cast<uint16_t>(b1 | b2 << 8);  // ... AX, imm
  return std::nullopt;
}

// What a poll that always reads `value` waits for.
std::string wait_text(const Memory& mem, FarPtr at, uint16_t port, uint32_t value) {
  const std::optional<uint16_t> mask = tested_bits(mem, at);
  if (!mask || *mask == 0) return "port " + port_text(port) + " to change";
  const std::string bits = bits_text(*mask) + " of port " + port_text(port);
  if ((value & *mask) == 0) return bits;
  if ((value & *mask) == *mask) return bits + " to clear";
  return bits + " to change";
}

enum class Mode {
  kCall,     // ends when the guest returns to kGuestReturn
  kProgram,  // ends when a native routine it calls throws (the program's end)
  kTime,     // ends at the first HLT at or after the deadline
};

// One run of the machine's core on behalf of one native caller. A run nested in another
// (a native routine that guest code called calls guest code in turn) keeps the outer
// run's processor state and gives it back at its end.
class Session final : public X86CoreHost {
 public:
  // `budget` is the machine time the run may take, in master clocks.
  Session(Machine& m, Mode mode, uint64_t budget, uint64_t deadline = 0)
      : m_(m),
        core_(m.core()),
        mode_(mode),
        start_(m.clock),
        budget_(budget),
        deadline_(deadline),
        nested_(m.guest_depth > 0) {
    if (nested_) core_.push_frame();
    previous_host_ = core_.set_host(this);
    ++m_.guest_depth;
    next_event_ = m_.bus().next_event();
    // Only pages that hold a routine need a look in the registry before an instruction.
    for (const auto& [at, ref] : m_.routines()) routine_pages_[at >> 12] = true;
  }
  ~Session() override {
    --m_.guest_depth;
    core_.set_host(previous_host_);
    if (nested_) core_.pop_frame();
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  X86Core& core() { return core_; }

  void run() {
    last_if_ = core_.regs().interrupts_enabled();
    irq_check_ = true;
    for (;;) {
      const CoreStop stop = core_.run();
      if (pending_) std::rethrow_exception(pending_);
      if (stop == CoreStop::kFault)
        fault(core_.fault().at, exception_text(core_.fault().exception));
      if (stop == CoreStop::kHost) {
        if (done_) return;
        if (waiting_) {
          throw GuestFault(shown_program_name(who_) + " waits at " + place_text(watch_.at) +
                               " for " + why_stopped_ + "; the saved machine is unchanged",
                           who_, watch_.at);
        }
        throw_guest_fault(who_, core_.code(), why_stopped_);
      }
      // HLT: the processor waits for an interrupt.
      const FarPtr at = core_.code();
      if (!core_.regs().interrupts_enabled())
        fault(at, "it halted with interrupts disabled and would never wake");
      if (mode_ == Mode::kTime && m_.clock >= deadline_) return;
      const uint64_t wake = m_.bus().next_event();
      if (mode_ == Mode::kTime && wake > deadline_) {
        // Nothing happens before the deadline: the rest of the time passes idle.
        m_.clock = std::max(m_.clock, deadline_);
        m_.bus().advance_to(m_.clock);
        return;
      }
      if (wake == kNoEvent) fault(at, "it waits for an interrupt that never comes");
      m_.clock = std::max(m_.clock, wake);
      m_.bus().advance_to(m_.clock);
      next_event_ = m_.bus().next_event();
      irq_check_ = true;
      if (over_budget()) fault(at, why_stopped_);
    }
  }

  // --- X86CoreHost ------------------------------------------------------------------------
  // The devices see a port access at the machine time of the instruction that makes it.
  uint8_t port_in(uint16_t port) override {
    m_.bus().advance_to(m_.clock);
    const uint8_t v = m_.bus().in8(port);
    after_port();
    // The bytes of one IN make one reading, judged before the next instruction.
    if (!in_.pending) {
      in_ = Reading{true, current_, port, v, 8};
    } else if (in_.shift < 32) {
      in_.value |= uint32_t{v} << in_.shift;
      in_.shift += 8;
    }
    return v;
  }
  void port_out(uint16_t port, uint8_t value) override {
    m_.bus().advance_to(m_.clock);
    m_.bus().out8(port, value);
    after_port();
    watch_.active = false;
  }

  bool software_interrupt(uint8_t n) override {
    const Linear target = m_.vector(n).linear();
    if (m_.routine_at(target) == nullptr) return false;  // guest code, or the IRET stub
    serve(target, n);
    return true;
  }

  void divide_error(FarPtr at) override { raise_divide_error(at); }

  bool before_instruction() override {
    if (stop_) return false;
    if (in_.pending && !judge_reading()) return false;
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
        who_ = program_at(m_, last_program_code_);
        return false;
      }
      current_ = at;
      if (lin.value < kRomArea.value) last_program_code_ = lin;
      ++m_.guest_stats.instructions;
      m_.clock += kClocksPerInstruction;
      if (over_budget()) {
        who_ = program_at(m_, last_program_code_);
        return false;
      }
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
        if (stop_) return false;
      }
      const X86Core::Hazard hazard = core_.hazard();
      if (hazard.divide_error) {
        raise_divide_error(at);
        if (stop_) return false;
        continue;
      }
      if (const uint32_t repeats = hazard.long_repeats; repeats != 0) {
        // Each step costs an instruction's time: one that would outrun the run's budget
        // is stopped before it starts.
        if (m_.clock - start_ + uint64_t{repeats} * kClocksPerInstruction > budget_) {
          why_stopped_ = "a string instruction repeated " + std::to_string(repeats) +
                         " times would not end within " + seconds_text(budget_) +
                         " of machine time";
          who_ = program_at(m_, last_program_code_);
          return false;
        }
        m_.clock += uint64_t{repeats} * kClocksPerInstruction;
      }
      return true;
    }
  }

 private:
  [[noreturn]] void fault(FarPtr at, const std::string& what) {
    const Linear lin = at.linear();
    throw_guest_fault(program_at(m_, lin.value >= kRomArea.value ? last_program_code_ : lin), at,
                      what);
  }

  bool over_budget() {
    if (m_.clock - start_ <= budget_) return false;
    why_stopped_ = "it did not return within " + seconds_text(budget_) + " of machine time";
    return true;
  }

  static std::string seconds_text(uint64_t clocks) {
    char b[32];
    std::snprintf(b, sizeof b, "%.1f s", static_cast<double>(clocks) / kMasterClockHz);
    return b;
  }

  void after_port() {
    // A write may program a timer or end an interrupt; a read may clear a flag.
    next_event_ = m_.bus().next_event();
    irq_check_ = true;
  }

  // A guest that reads the same port at the same place, always the same value, with no
  // interrupt served and nothing written in between, waits for something that will not
  // come (the devices change within a timer's period): after kPollLimit it is stopped.
  bool judge_reading() {
    in_.pending = false;
    if (watch_.active && watch_.at == in_.at && watch_.port == in_.port &&
        watch_.value == in_.value && watch_.stores == core_.stores()) {
      if (m_.clock - watch_.since < kPollLimit) return true;
      why_stopped_ = wait_text(m_.mem, watch_.at, watch_.port, watch_.value);
      who_ = program_at(m_, last_program_code_);
      waiting_ = true;
      return false;
    }
    watch_ = Watch{true, in_.at, in_.port, in_.value, m_.clock, core_.stores()};
    return true;
  }

  bool deliver_interrupt() {
    const std::optional<uint8_t> v = m_.bus().take_interrupt();
    if (!v) {
      irq_check_ = false;
      return false;
    }
    ++m_.guest_stats.interrupts;
    watch_.active = false;
    return take_interrupt(*v, core_.code());
  }

  // Takes interrupt n as the processor does, returning to `back`: a native routine on the
  // vector serves it at once; guest code gets the frame and starts with IF clear. False
  // when it is over at once (a routine served it, or the vector holds the IRET stub).
  bool take_interrupt(uint8_t n, FarPtr back) {
    const FarPtr target = m_.vector(n);
    if (m_.routine_at(target.linear()) != nullptr) {
      core_.set_code(back);
      serve(target.linear(), n);
      return false;
    }
    if (target.linear() == kIretStub.linear()) {
      core_.set_code(back);
      return false;
    }
    const uint16_t flags = core_.flags();
    core_.push16(flags);
    core_.push16(back.seg);
    core_.push16(back.off);
    core_.set_flags(static_cast<uint16_t>(flags & ~(CpuRegs::kInterrupt | CpuRegs::kTrap)));
    last_if_ = false;
    core_.set_code(target);
    return true;
  }

  // A divide error: exception 0 through the vector table, returning to the instruction
  // that raised it. The machine's own handler reads where it came from.
  void raise_divide_error(FarPtr at) {
    m_.divide_error = DivideError{at, program_at(m_, at.linear())};
    watch_.active = false;
    if (take_interrupt(kDivideError, at) || stop_) return;
    // Nothing took it away from the instruction, which would fault again and again.
    try {
      fault(at, "a divide error that no handler ends");
    } catch (...) {
      pending_ = std::current_exception();
      stop_ = true;
    }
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
    } else if (at.value >= kRomArea.value) {
      found = Range{kRomArea.value, kMemorySize};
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
  // How long a poll may read the same value before it counts as waiting for ever.
  static constexpr uint64_t kPollLimit = kMasterClockHz;

  // The reading of the last IN instruction.
  struct Reading {
    bool pending = false;
    FarPtr at;
    uint16_t port = 0;
    uint32_t value = 0;
    unsigned shift = 0;
  };
  // The poll being watched: the same reading since `since`, with `stores` stores before.
  struct Watch {
    bool active = false;
    FarPtr at;
    uint16_t port = 0;
    uint32_t value = 0;
    uint64_t since = 0;
    uint64_t stores = 0;
  };

  Machine& m_;
  X86Core& core_;
  Mode mode_;
  uint64_t start_;
  uint64_t budget_;
  uint64_t deadline_;
  bool nested_;
  X86CoreHost* previous_host_ = nullptr;
  uint64_t next_event_ = kNoEvent;
  bool irq_check_ = true;
  bool last_if_ = false;
  bool stop_ = false;
  bool done_ = false;
  bool waiting_ = false;
  std::string why_stopped_;
  std::string who_;           // whose code was running when the run stopped
  FarPtr current_;            // the instruction under way
  Linear last_program_code_;  // the last instruction run outside the machine's own code
  Reading in_;
  Watch watch_;
  std::exception_ptr pending_;
  std::array<bool, (kMemorySize >> 12)> routine_pages_{};
  std::array<Range, 4> good_{};
  size_t next_good_ = 0;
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
  X86Core& core = s.core();
  CpuRegs c;
  put_call_regs(regs, c);
  if (m.guest_depth > 1) {
    // Guest code is running (a native routine it called calls guest code again): the
    // call takes the stack where that code stands, below everything it has pushed.
    c.ss = core.ss();
    c.sp = core.sp();
  } else {
    c.ss = kKernelStackSeg;
    c.sp = kKernelStackTop;
  }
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
  s.core().set_regs(start);
  s.run();
  // A program's code never returns to the host but by ending through DOS.
  throw_guest_fault(program_at(m, s.core().code().linear()), s.core().code(),
                    "it returned without ending through DOS");
}

void run_guest_time(Machine& m, uint64_t clocks) {
  Session s(m, Mode::kTime, m.guest_budget.call + clocks, m.clock + clocks);
  CpuRegs c;
  c.cs = kIdleLoop.seg;
  c.ip = kIdleLoop.off;
  c.ss = kKernelStackSeg;
  c.sp = kKernelStackTop;
  c.flags = 0x0202;
  s.core().set_regs(c);
  s.run();
}

void throw_guest_fault(const std::string& who, FarPtr at, const std::string& what) {
  throw GuestFault(shown_program_name(who) + " stopped at " + place_text(at) + ": " + what +
                       "; the saved machine is unchanged",
                   who, at);
}

std::string shown_program_name(std::string_view name) {
  // Names from host files are UTF-8, names from control blocks CP932: both are shown as the
  // readable text of their CP932 bytes.
  const std::optional<std::string> cp932 = utf8_to_cp932(name);
  return readable_line(cp932 ? *cp932 : name);
}

}  // namespace tavik
