// The x86 core in the machine: calls from native code into guest code and back, chaining
// to a native vector, hardware interrupts and machine time, the faults that end a run,
// and genuine programs loaded from files (the test drivers assembled with nasm).
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "machine/dos/dos_tables.h"
#include "machine/kernel/bios.h"
#include "machine/kernel/genuine_program.h"
#include "machine/kernel/guest.h"
#include "machine/kernel/machine.h"
#include "residents/standin.h"
#include "tests/support/world.h"
#include "world/world.h"

namespace tavik::test {
namespace {

// A bus with one periodic interrupt line, as the devices would raise it: every `period`
// clocks vector `vec` becomes pending until the core takes it. Port writes are logged.
class TimerBus final : public Pc98Bus {
 public:
  TimerBus(uint64_t period, uint8_t vec) : period_(period), vec_(vec), next_(period) {}
  uint8_t in8(uint16_t) override { return 0xFF; }
  void out8(uint16_t port, uint8_t v) override { writes.emplace_back(port, v); }
  void advance_to(uint64_t now) override {
    while (next_ <= now) {
      pending_ = true;
      next_ += period_;
    }
  }
  uint64_t next_event() const override { return period_ == 0 ? kNoEvent : next_; }
  std::optional<uint8_t> take_interrupt() override {
    if (!pending_) return std::nullopt;
    pending_ = false;
    return vec_;
  }
  std::vector<std::pair<uint16_t, uint8_t>> writes;

 private:
  uint64_t period_;
  uint8_t vec_;
  uint64_t next_;
  bool pending_ = false;
};

// Guest code in a block of its own; returns its segment.
uint16_t place_code(Machine& m, const std::vector<uint8_t>& code) {
  const std::optional<uint16_t> seg = m.dos.allocate(0x100, 0, 0x1000);
  EXPECT_TRUE(seg);
  m.mem.write_block_untracked(FarPtr(*seg, 0), code);
  return *seg;
}

TEST(MachineGuest, NativeCallsGuestAndGuestCallsDos) {
  World w;
  Machine& m = w.machine;
  // INT 60h: AX = BX + 1; then DOS 30h through INT 21h; DX = the version; STC; RETF 2.
  const uint16_t seg = place_code(m, {0x89, 0xD8,                // mov ax, bx
                                      0x40,                      // inc ax
                                      0x50,                      // push ax
                                      0xB4, 0x30, 0xCD, 0x21,    // mov ah, 30h; int 21h
                                      0x89, 0xC2,                // mov dx, ax
                                      0x58,                      // pop ax
                                      0xF9, 0xCA, 0x02, 0x00});  // stc; retf 2
  m.set_vector(0x60, FarPtr(seg, 0));
  Regs r;
  r.bx = 0x1233;
  m.interrupt(0x60, r);
  EXPECT_EQ(r.ax, 0x1234);
  EXPECT_EQ(r.dx, 0x0005);  // DOS 5.00
  EXPECT_TRUE(r.carry());
  ASSERT_EQ(m.call_log.size(), 1u);  // the guest's call into DOS is logged
  EXPECT_EQ(m.call_log[0].int_no, 0x21);
  EXPECT_EQ(m.call_log[0].out.ax, 0x0005);
}

TEST(MachineGuest, GuestChainingToTheOldVectorReachesNativeDos) {
  World w;
  Machine& m = w.machine;
  const FarPtr old21 = m.vector(0x21);
  // A hook on INT 21h: AH=FEh answered itself, everything else chained with JMP FAR.
  std::vector<uint8_t> code = {0x80, 0xFC, 0xFE,               // cmp ah, 0FEh
                               0x75, 0x04,                     // jne chain
                               0xB8, 0x34, 0x12,               // mov ax, 1234h
                               0xCF,                           // iret
                               0x2E, 0xFF, 0x2E, 0x10, 0x00};  // chain: jmp far [cs:0010h]
  code.resize(0x10, 0x90);
  code.push_back(static_cast<uint8_t>(old21.off));
  code.push_back(static_cast<uint8_t>(old21.off >> 8));
  code.push_back(static_cast<uint8_t>(old21.seg));
  code.push_back(static_cast<uint8_t>(old21.seg >> 8));
  const uint16_t seg = place_code(m, code);
  m.set_vector(0x21, FarPtr(seg, 0));

  Regs mine;
  mine.ax = 0xFE00;
  m.interrupt(0x21, mine);
  EXPECT_EQ(mine.ax, 0x1234);
  // A service that fails reports its carry through the chain: 49h on a block that is none.
  Regs chained;
  chained.ax = 0x4900;
  chained.es = 0x1234;
  m.interrupt(0x21, chained);
  EXPECT_TRUE(chained.carry());
  EXPECT_EQ(chained.ax, 9);
  // The kernel's entry holds its stub: INT F0h, the vector, IRET.
  EXPECT_EQ(m.mem.read_vector(old21, 4), (std::vector<uint8_t>{0xCD, 0xF0, 0x21, 0xCF}));
}

TEST(MachineGuest, TimerInterruptsRunTheResidentHandlerAsTimePasses) {
  World w;
  Machine& m = w.machine;
  auto bus = std::make_unique<TimerBus>(9999, 0x14);
  TimerBus& b = *bus;
  m.set_bus(std::move(bus));
  // The handler counts in its word at 0100h and ends the interrupt at the slave's port.
  const uint16_t seg = place_code(m, {0x2E, 0xFF, 0x06, 0x00, 0x01,  // inc word [cs:0100h]
                                      0xB0, 0x20, 0xE6, 0x08,        // mov al, 20h; out 08h, al
                                      0xCF});                        // iret
  m.set_vector(0x14, FarPtr(seg, 0));
  const uint64_t start = m.clock;
  run_guest_time(m, 100000);
  // The time ends at the first idle moment from then on: within a handler's few clocks.
  EXPECT_GE(m.clock, start + 100000);
  EXPECT_LT(m.clock, start + 100000 + 100);
  EXPECT_EQ(m.mem.read16(FarPtr(seg, 0x100)), 10);
  EXPECT_EQ(b.writes.size(), 10u);
  EXPECT_EQ(m.guest_stats.interrupts, 10u);
}

// A hardware interrupt whose vector no program has taken is ended at the controllers by the
// machine's own code, so that the line delivers again: the interval timer on the master,
// and the sound board's timer on the slave (whose line falls only when its flag is reset).
TEST(MachineGuest, HardwareInterruptsThatNoProgramServesAreEnded) {
  World w;
  Machine& m = w.machine;
  Pc98Hardware& h = m.hardware;
  constexpr uint64_t kTenMs = kMasterClockHz / 100;

  h.out8(0x02, 0x7E);  // the master: IRQ0 and the cascade open
  h.out8(0x77, 0x36);  // counter 0, square wave, 6000h pulses of 2.4576 MHz: 10 ms
  h.out8(0x71, 0x00);
  h.out8(0x71, 0x60);
  run_guest_time(m, 5 * kTenMs + kTenMs / 2);
  EXPECT_EQ(m.guest_stats.interrupts, 5u);

  h.out8(0x02, 0x7F);  // IRQ0 closed again; IRQ12, the board's, open on the slave
  h.out8(0x0A, 0xEF);
  h.out8(0x188, 0x26);  // timer B: (256 - C8h) x 2304 clocks, about 16 ms
  h.out8(0x18A, 0xC8);
  for (int period = 0; period < 3; ++period) {
    h.out8(0x188, 0x27);  // load and enable timer B, reset its flag
    h.out8(0x18A, 0x2A);
    run_guest_time(m, 2 * kTenMs);
  }
  EXPECT_EQ(m.guest_stats.interrupts, 5u + 3u);
  EXPECT_EQ(h.pics().master().state().isr, 0);
  EXPECT_EQ(h.pics().slave().state().isr, 0);
}

TEST(MachineGuest, AddressesWrapAtOneMegabyte) {
  World w;
  Machine& m = w.machine;
  // mov ax, 0FFFFh; mov ds, ax; mov byte [0010h], 5Ah; iret: FFFF:0010 is linear 0.
  const uint16_t seg =
      place_code(m, {0xB8, 0xFF, 0xFF, 0x8E, 0xD8, 0xC6, 0x06, 0x10, 0x00, 0x5A, 0xCF});
  const uint8_t before = m.mem.read8(Linear(0));
  m.set_vector(0x60, FarPtr(seg, 0));
  Regs r;
  m.interrupt(0x60, r);
  EXPECT_EQ(m.mem.read8(Linear(0)), 0x5A);
  EXPECT_NE(before, 0x5A);
}

TEST(MachineGuest, WideAccessesSplitAtTheRomAndAtOneMegabyte) {
  World w;
  Machine& m = w.machine;
  // mov ax, 0E000h; mov ds, ax; mov word [7FFFh], 1234h: the low byte is the last below
  // the ROM area, the high byte is dropped. mov ax, 0FFFFh; mov ds, ax;
  // mov eax, [000Eh]; mov [cs:0040h], eax: the dword at FFFFEh wraps to linear 0.
  const uint16_t seg =
      place_code(m, {0xB8, 0x00, 0xE0, 0x8E, 0xD8, 0xC7, 0x06, 0xFF, 0x7F, 0x34, 0x12, 0xB8, 0xFF,
                     0xFF, 0x8E, 0xD8, 0x66, 0xA1, 0x0E, 0x00, 0x66, 0x2E, 0xA3, 0x40, 0x00, 0xCF});
  const uint8_t rom_before = m.mem.read8(kRomArea);
  m.set_vector(0x60, FarPtr(seg, 0));
  Regs r;
  m.interrupt(0x60, r);
  EXPECT_EQ(m.mem.read8(Linear(kRomArea.value - 1)), 0x34);
  EXPECT_EQ(m.mem.read8(kRomArea), rom_before);
  const Linear got = FarPtr(seg, 0x40).linear();
  const uint32_t from[4] = {0xFFFFE, 0xFFFFF, 0, 1};
  for (uint32_t i = 0; i < 4; ++i)
    EXPECT_EQ(m.mem.read8(got + i), m.mem.read8(Linear(from[i]))) << i;
}

struct FaultCase {
  const char* what;
  std::vector<uint8_t> code;
  const char* says;
};

TEST(MachineGuest, FaultsEndTheCallWithTheProgramAndTheAddress) {
  const FaultCase cases[] = {
      {"unknown opcode", {0x90, 0x0F, 0xFF}, "an instruction the processor does not know"},
      {"jump into nowhere", {0xEA, 0x00, 0x01, 0x00, 0x00}, "memory that holds no program"},
      {"never returns", {0xEB, 0xFE}, "did not return within"},
      {"halt with interrupts off", {0xFA, 0xF4}, "halted with interrupts disabled"},
      {"wait for nothing", {0xFB, 0xF4}, "waits for an interrupt that never comes"},
      {"past the end of a segment", {0x67, 0x8B, 0x00}, "past the end of a segment"},
  };
  for (const FaultCase& c : cases) {
    World w;
    Machine& m = w.machine;
    m.guest_budget.call = 100000;
    std::vector<uint8_t> code = c.code;
    if (std::string(c.what) == "past the end of a segment")  // mov eax, 1000000h first
      code.insert(code.begin(), {0x66, 0xB8, 0x00, 0x00, 0x00, 0x01});
    const uint16_t seg = place_code(m, code);
    m.dos.set_block_name(seg, "BADDRV");
    m.set_vector(0x60, FarPtr(seg, 0));
    Regs r;
    try {
      m.interrupt(0x60, r);
      ADD_FAILURE() << c.what << ": no fault";
    } catch (const GuestFault& f) {
      EXPECT_NE(std::string(f.what()).find(c.says), std::string::npos)
          << c.what << ": " << f.what();
      EXPECT_EQ(f.program, "BADDRV") << c.what;
      EXPECT_NE(std::string(f.what()).find("stopped at"), std::string::npos) << f.what();
    }
  }
}

std::string driver(const char* name) {
  return std::string(TAVIK_DRIVER_DIR) + "/" + name;
}

TEST(MachineGuest, ComDriverInstallsResidentAndFindsItselfInTheFileTable) {
  World w;
  Machine& m = w.machine;
  const GenuineResult r = run_genuine_program(m, driver("TPMD.COM"), {"TPMD.COM"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.console, "TPMD: resident on INT 60h\r\n");
  ASSERT_TRUE(r.resident);
  const ResidentRecord& rec = m.residents.at("TPMD.COM");
  EXPECT_TRUE(rec.genuine);
  // INT 60h, and the board's vector for the jumper a bus without a board reads (INT5: 14h).
  EXPECT_EQ(rec.vectors, (std::vector<uint8_t>{0x14, 0x60}));
  EXPECT_EQ(m.vector(0x60).seg, rec.segment);
  const FarPtr psp(rec.segment, 0);
  EXPECT_EQ(m.mem.read_cstring(psp + 0x105, 3), "PMD");
  EXPECT_EQ(m.mem.read_cstring(psp + 0x81), "PMD test driver 1.0");
  // It freed its environment; its own block is what it kept.
  for (const McbInfo& b : m.dos.arena()) {
    if (b.owner == rec.segment) {
      EXPECT_EQ(b.segment, rec.segment);
    }
  }

  EXPECT_EQ(unload_genuine(m, "TPMD.COM"), "");
  EXPECT_EQ(m.vector(0x60), kIretStub);
  EXPECT_EQ(m.vector(0x14), kSlaveIrqEnd);  // the BIOS's again
  EXPECT_TRUE(m.residents.empty());
}

TEST(MachineGuest, ExeIsRelocatedAndSeesItsPathAtTheEndOfItsEnvironment) {
  World w;
  const GenuineResult r = run_genuine_program(w.machine, driver("TRELOC.EXE"), {"TRELOC.EXE"});
  EXPECT_EQ(r.code, 42);
  EXPECT_FALSE(r.resident);
  EXPECT_TRUE(r.console.ends_with("\\DRIVERS\\TRELOC.EXE\r\nrelocated\r\n")) << r.console;
  EXPECT_TRUE(r.console.starts_with("C:\\")) << r.console;
  // Everything it had is free again.
  for (const McbInfo& b : w.machine.dos.arena()) {
    EXPECT_EQ(b.owner, 0) << b.segment;
  }
}

TEST(MachineGuest, NativeCallsPassThroughAResidentThatChainsDos) {
  World w;
  Machine& m = w.machine;
  ASSERT_TRUE(run_genuine_program(m, driver("TCHAIN.COM"), {"TCHAIN.COM"}).resident);
  Regs mine;
  mine.ax = 0xFE00;
  m.interrupt(0x21, mine);
  EXPECT_EQ(mine.ax, 0x1234);
  Regs version;
  version.ax = 0x3000;
  m.interrupt(0x21, version);
  EXPECT_EQ(version.ax, 0x0005);
}

TEST(MachineGuest, ProgramThatNeverEndsOutrunsItsBudget) {
  World w;
  w.machine.guest_budget.program = 200000;
  w.write_file("LOOP.COM", {0xEB, 0xFE});
  try {
    run_genuine_program(w.machine, "LOOP.COM", {"LOOP.COM"});
    ADD_FAILURE() << "no fault";
  } catch (const GuestFault& f) {
    EXPECT_EQ(f.program, "LOOP.COM");
    EXPECT_EQ(f.at.off, 0x0100);
  }
}

TEST(MachineGuest, OneCoreServesEveryCallAndBlockOfTimeOnTheOneClock) {
  World w;
  Machine& m = w.machine;
  const uint64_t made = X86Core::made();
  ASSERT_TRUE(run_genuine_program(m, driver("TPMD.COM"), {"TPMD.COM"}).resident);
  Regs start;  // INT 60h AH=00h: it starts playing on timer B
  m.interrupt(0x60, start);
  for (int block = 0; block < 20; ++block) run_guest_time(m, 8192 * kClocksPerSample);
  EXPECT_EQ(X86Core::made() - made, 1u);
  EXPECT_GT(m.guest_stats.interrupts, 0u);
  EXPECT_EQ(m.hardware.now(), m.clock);
}

// A native routine on INT 70h that calls the guest's INT 61h with the registers it got.
void call_61h(Machine& m, uint16_t, uint8_t, Regs& r) {
  m.interrupt(0x61, r);
}

TEST(MachineGuest, NestedCallsKeepEachLevelsStack) {
  std::vector<RoutineKind> kinds(world_routine_kinds().begin(), world_routine_kinds().end());
  kinds.push_back(RoutineKind{"nest", &call_61h});
  Machine m(kinds);
  // INT 61h: push ax; dec ax; jz done; int 70h; done: pop ax; add cx, ax; iret. Each level
  // keeps its AX on its stack across the levels below it.
  const uint16_t seg = place_code(m, {0x50, 0x48, 0x74, 0x02, 0xCD, 0x70, 0x58, 0x01, 0xC1, 0xCF});
  m.set_vector(0x61, FarPtr(seg, 0));
  const FarPtr stub(seg, 0x80);
  write_routine_stub(m, stub, 0x70);
  m.register_routine(stub.linear(), "nest", 0);
  m.set_vector(0x70, stub);
  Regs r;
  r.ax = 6;  // six guest levels, five native ones between them
  r.cx = 0;
  m.interrupt(0x61, r);
  EXPECT_EQ(r.cx, 6 + 5 + 4 + 3 + 2 + 1);
  EXPECT_EQ(r.ax, 6);
  EXPECT_EQ(m.guest_depth, 0);
}

}  // namespace
}  // namespace tavik::test
