// The x86 core's speed: guest instructions per second on a compute loop, and simulated
// seconds per second of wall time for a timer-driven driver (TPMD.COM from tests/drivers,
// playing, its timer B interrupt every 129,024 master clocks) with the guest idle in HLT
// between interrupts, as `tavikbox render` runs it. One core, one thread.
//
//   tavik_guest_bench DRIVER_DIR
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "machine/kernel/genuine_program.h"
#include "machine/kernel/guest.h"
#include "machine/kernel/machine.h"
#include "world/world.h"

namespace {

using namespace tavik;
using Clock = std::chrono::steady_clock;

// The sound board's timer B alone, as the driver programs it through ports 0188h/018Ah:
// register 26h its count, register 27h bit 3 enabling its interrupt (INT5: vector 14h).
// Enough to drive the driver's handler at the chip's rate without the other devices.
class TimerBBoard final : public Pc98Bus {
 public:
  uint8_t in8(uint16_t port) override { return port == 0x018A && reg_ == 0x0E ? 0xC0 : 0x00; }
  void out8(uint16_t port, uint8_t v) override {
    if (port == 0x0188) reg_ = v;
    if (port != 0x018A) return;
    if (reg_ == 0x26) count_ = v;
    if (reg_ == 0x27 && (v & 0x08) != 0 && !on_) {
      on_ = true;
      next_ = now_ + period();
    }
  }
  void advance_to(uint64_t now) override {
    now_ = now;
    while (on_ && next_ <= now_) {
      pending_ = true;
      next_ += period();
    }
  }
  uint64_t next_event() const override { return on_ ? next_ : kNoEvent; }
  std::optional<uint8_t> take_interrupt() override {
    if (!pending_) return std::nullopt;
    pending_ = false;
    return 0x14;
  }

 private:
  uint64_t period() const { return uint64_t{256u - count_} * 2304; }
  uint8_t reg_ = 0, count_ = 0;
  bool on_ = false, pending_ = false;
  uint64_t now_ = 0, next_ = 0;
};

double seconds_since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

// A loop of loads, adds and stores over a 4 KB table, called as INT 61h.
double instructions_per_second(Machine& m) {
  const uint16_t seg = *m.dos.allocate(0x200, 0, 0x2000);
  const uint8_t code[] = {0x8C, 0xC8, 0x8E, 0xD8,  // mov ax, cs; mov ds, ax
                          0xBA, 0x00, 0x04,        // mov dx, 0400h: outer rounds
                          0xBE, 0x00, 0x10,        // outer: mov si, 1000h
                          0xB9, 0x00, 0x08,        // mov cx, 0800h
                          0x8B, 0x04,              // inner: mov ax, [si]
                          0x01, 0xC3,              // add bx, ax
                          0x89, 0x1C,              // mov [si], bx
                          0x46, 0x46,              // inc si; inc si
                          0xE2, 0xF6,              // loop inner
                          0x4A,                    // dec dx
                          0x75, 0xED,              // jnz outer
                          0xCF};                   // iret
  m.mem.write_block_untracked(FarPtr(seg, 0), code);
  m.set_vector(0x61, FarPtr(seg, 0));
  m.guest_budget.call = ~uint64_t{0};
  const uint64_t before = m.guest_stats.instructions;
  const auto t = Clock::now();
  Regs r;
  m.interrupt(0x61, r);
  const double s = seconds_since(t);
  return static_cast<double>(m.guest_stats.instructions - before) / s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: tavik_guest_bench DRIVER_DIR\n");
    return 2;
  }
  {
    Machine m(world_routine_kinds());
    const double ips = instructions_per_second(m);
    std::printf("compute loop:    %.1f million guest instructions per second\n", ips / 1e6);
  }
  // Once with timer B alone, once with the machine's own devices (both controllers, the
  // interval timer and the whole sound board) as `tavikbox render` runs it.
  for (const bool own_devices : {false, true}) {
    Machine m(world_routine_kinds());
    if (!own_devices) m.set_bus(std::make_unique<TimerBBoard>());
    run_genuine_program(m, std::string(argv[1]) + "/TPMD.COM", {"TPMD.COM"});
    Regs start;  // INT 60h AH=00h: it starts playing and programs timer B
    m.interrupt(0x60, start);
    const uint64_t seconds = 600;
    const uint64_t before_instr = m.guest_stats.instructions;
    const uint64_t before_irq = m.guest_stats.interrupts;
    const auto t = Clock::now();
    run_guest_time(m, seconds * kMasterClockHz);
    const double wall = seconds_since(t);
    std::printf("timer-driven (%s): %llu simulated seconds in %.3f s: %.0f times real time\n",
                own_devices ? "machine's devices" : "timer B alone",
                static_cast<unsigned long long>(seconds), wall,
                static_cast<double>(seconds) / wall);
    std::printf("                 %llu interrupts, %llu guest instructions\n",
                static_cast<unsigned long long>(m.guest_stats.interrupts - before_irq),
                static_cast<unsigned long long>(m.guest_stats.instructions - before_instr));
  }
  return 0;
}
