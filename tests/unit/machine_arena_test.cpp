// Real-mode addressing, vectors and native routines, and the DOS memory arena.
#include <gtest/gtest.h>

#include <array>
#include <set>

#include "machine/dos/dos.h"
#include "machine/kernel/bios.h"
#include "machine/kernel/guest.h"
#include "machine/kernel/machine.h"

namespace tavik::test {
namespace {

int g_calls = 0;
uint16_t g_instance = 0;
uint8_t g_int = 0;
void counting_routine(Machine&, uint16_t instance, uint8_t int_no, Regs& r) {
  ++g_calls;
  g_instance = instance;
  g_int = int_no;
  r.ax = 0x1234;
}

constexpr RoutineKind kKinds[] = {{kDosRoutine, Dos::int21}, {"count", counting_routine}};

constexpr uint16_t kArenaParagraphs = kArenaEnd - kArenaFirstMcb - 1;

TEST(MachineAddress, LinearAddressesWrapAtOneMebibyteAndOffsetsInTheirSegment) {
  struct Case {
    FarPtr p;
    uint32_t linear;
  };
  for (const Case& c : {Case{{0xFFFF, 0x0010}, 0x00000}, Case{{0xFFFF, 0xFFFF}, 0x0FFEF},
                        Case{{0x1234, 0x5678}, 0x179B8}, Case{{0xA000, 0x0000}, 0xA0000}}) {
    EXPECT_EQ(c.p.linear().value, c.linear) << std::hex << c.p.seg << ":" << c.p.off;
  }
  EXPECT_EQ(FarPtr(0x1000, 0xFFFF) + 1, FarPtr(0x1000, 0x0000));

  Machine m(kKinds);
  // A word at the last offset of a segment has its high byte at offset 0 of the same one.
  m.mem.write16(FarPtr(0x2000, 0xFFFF), 0xBBAA);
  EXPECT_EQ(m.mem.read8(FarPtr(0x2000, 0xFFFF)), 0xAA);
  EXPECT_EQ(m.mem.read8(FarPtr(0x2000, 0x0000)), 0xBB);
  EXPECT_EQ(m.mem.read8(Linear(0x30000)), 0x00);
  // A block written across the top of memory lands at its bottom.
  const std::array<uint8_t, 4> bytes{1, 2, 3, 4};
  m.mem.write_block_untracked(FarPtr(0xFFFF, 0x000E), bytes);
  EXPECT_EQ(m.mem.read8(Linear(0xFFFFF)), 2);
  EXPECT_EQ(m.mem.read8(Linear(0x00000)), 3);
}

TEST(MachineAddress, JournalTellsHowFarABlockWasWrittenSinceAMoment) {
  Machine m(kKinds);
  const std::array<uint8_t, 8> bytes{};
  m.mem.write_block(FarPtr(0x3000, 0), bytes);
  const uint64_t mark = m.mem.now();
  EXPECT_EQ(m.mem.written_end_since(mark, Linear(0x30000), 0x40000), 0u);
  m.mem.write_block(FarPtr(0x3000, 2), std::span(bytes).first(3));
  m.mem.fill_untracked(FarPtr(0x3000, 0x100), 16, 0);  // a fill is not a song being written
  EXPECT_EQ(m.mem.written_end_since(mark, Linear(0x30000), 0x40000), 0x30005u);
  EXPECT_EQ(m.mem.written_end_since(mark, Linear(0x30010), 0x40000), 0u);
}

TEST(MachineVectors, BootStateAndDispatch) {
  Machine m(kKinds);
  // Every vector but the kernel's and the BIOS's (INT 00h its divide error handler, the
  // hardware interrupts' the end of an interrupt) points at one IRET byte; INT 21h at the
  // kernel.
  EXPECT_EQ(m.mem.read8(kIretStub), 0xCF);
  const std::set<int> served = {0x00, 0x18, 0x1C, 0x20, 0x21, 0x27, 0x2F, 0xDC};
  for (int n = 0; n < 256; ++n)
    if (n >= 0x08 && n < 0x18) {
      EXPECT_EQ(m.vector(static_cast<uint8_t>(n)), n < 0x10 ? kMasterIrqEnd : kSlaveIrqEnd) << n;
    } else if (served.count(n) == 0) {
      EXPECT_EQ(m.vector(static_cast<uint8_t>(n)), kIretStub) << n;
    } else {
      EXPECT_NE(m.routine_at(m.vector(static_cast<uint8_t>(n)).linear()), nullptr) << n;
    }
  EXPECT_EQ(m.vector(0x21), kDosEntry);
  ASSERT_NE(m.routine_at(kDosEntry.linear()), nullptr);
  EXPECT_EQ(m.routine_at(kDosEntry.linear())->kind, "dos");

  // The table in memory: offset word, then segment word, at 0000:n*4.
  m.set_vector(0x60, FarPtr(0xABCD, 0x0123));
  EXPECT_EQ(m.mem.read16(FarPtr(0, 0x180)), 0x0123);
  EXPECT_EQ(m.mem.read16(FarPtr(0, 0x182)), 0xABCD);

  // An unhooked vector changes nothing; one at code nobody registered is guest code, and
  // there, in free memory, it is a jump into nowhere.
  Regs in;
  in.ax = 0x0102;
  in.bx = 3, in.cx = 4, in.dx = 5, in.si = 6, in.di = 7, in.ds = 8, in.es = 9;
  in.flags = 0x0203;
  {
    Regs r = in;
    m.interrupt(0x61, r);
    EXPECT_EQ(std::tie(r.ax, r.bx, r.cx, r.dx, r.si, r.di, r.ds, r.es, r.flags),
              std::tie(in.ax, in.bx, in.cx, in.dx, in.si, in.di, in.ds, in.es, in.flags));
    EXPECT_THROW(m.interrupt(0x60, r), GuestFault);
  }

  // A routine whose kind this machine does not know is not run.
  g_calls = 0;
  m.register_routine(FarPtr(0xABCD, 0x0123).linear(), "unknown", 1);
  Regs r = in;
  m.interrupt(0x60, r);
  EXPECT_EQ(g_calls, 0);
  EXPECT_EQ(r.ax, in.ax);

  m.register_routine(FarPtr(0xABCD, 0x0123).linear(), "count", 0x0777);
  m.interrupt(0x60, r);
  EXPECT_EQ(g_calls, 1);
  EXPECT_EQ(g_instance, 0x0777);
  EXPECT_EQ(g_int, 0x60);
  EXPECT_EQ(r.ax, 0x1234);
  // The same routine reached by another segment:offset of the same place.
  m.set_vector(0x62, FarPtr(0xABCE, 0x0113));
  m.interrupt(0x62, r);
  EXPECT_EQ(g_calls, 2);
}

std::vector<std::pair<uint16_t, uint16_t>> layout(const Dos& dos) {
  std::vector<std::pair<uint16_t, uint16_t>> out;  // (segment, owner) in chain order
  for (const McbInfo& b : dos.arena()) out.emplace_back(b.segment, b.owner);
  return out;
}

TEST(MachineArena, FreshArenaIsOneFreeBlockUpToA000) {
  Machine m(kKinds);
  const std::vector<McbInfo> a = m.dos.arena();
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(a[0].mcb, kArenaFirstMcb);
  EXPECT_EQ(a[0].paragraphs, kArenaParagraphs);
  EXPECT_TRUE(a[0].last);
  EXPECT_EQ(a[0].owner, 0);
  EXPECT_EQ(m.mem.read8(FarPtr(kArenaFirstMcb, 0)), 'Z');
}

TEST(MachineArena, AllocateSplitsFirstFitAndFreeCoalesces) {
  Machine m(kKinds);
  Dos& dos = m.dos;
  const uint16_t a = dos.allocate(0x10, 0x0500, 250).value();
  const uint16_t b = dos.allocate(0x20, 0x0500, 0x200).value();
  const uint16_t c = dos.allocate(0x10, 0x0600, 16).value();
  EXPECT_EQ(a, kArenaFirstMcb + 1);
  EXPECT_EQ(b, a + 0x11);
  EXPECT_EQ(c, b + 0x21);

  // The control block as it stands in memory.
  EXPECT_EQ(m.mem.read8(FarPtr(a - 1, 0)), 'M');
  EXPECT_EQ(m.mem.read16(FarPtr(a - 1, 1)), 0x0500);
  EXPECT_EQ(m.mem.read16(FarPtr(a - 1, 3)), 0x10);
  EXPECT_EQ(dos.block_of(a)->requested_bytes, 250u);
  EXPECT_EQ(dos.block_containing(FarPtr(b, 0x1FF).linear())->segment, b);
  EXPECT_FALSE(dos.block_containing(FarPtr(a - 1, 0).linear()));  // the MCB itself
  dos.set_block_name(c, "LONGNAME9");
  EXPECT_EQ(dos.block_of(c)->name, "LONGNAME");

  // A hole that fits is taken first, and split.
  EXPECT_EQ(dos.free(a), DosError::kNone);
  EXPECT_EQ(dos.allocate(0x08, 0x0700, 1).value(), a);
  EXPECT_EQ(layout(dos)[1], std::make_pair(static_cast<uint16_t>(a + 9), uint16_t{0}));

  // Freeing neighbours merges them; freeing everything gives the fresh arena back.
  EXPECT_EQ(dos.free(b), DosError::kNone);
  EXPECT_EQ(dos.free(a), DosError::kNone);
  EXPECT_EQ(layout(dos), (std::vector<std::pair<uint16_t, uint16_t>>{
                             {a, 0}, {c, 0x0600}, {static_cast<uint16_t>(c + 0x11), 0}}));
  EXPECT_EQ(dos.block_of(a)->paragraphs, 0x10 + 1 + 0x20);
  dos.free_all_owned_by(0x0600);
  ASSERT_EQ(dos.arena().size(), 1u);
  EXPECT_EQ(dos.arena()[0].paragraphs, kArenaParagraphs);
  EXPECT_TRUE(dos.arena()[0].last);

  EXPECT_EQ(dos.free(0x4000), DosError::kInvalidBlock);
}

TEST(MachineArena, FailureReportsTheLargestFreeBlock) {
  Machine m(kKinds);
  const uint16_t a = m.dos.allocate(0x1000, 1, 0).value();
  m.dos.allocate(0x10, 1, 0).value();
  m.dos.free(a);
  DosError e = DosError::kNone;
  uint16_t largest = 0;
  EXPECT_FALSE(m.dos.allocate(0xFFFF, 1, 0, &e, &largest));
  EXPECT_EQ(e, DosError::kInsufficientMemory);
  EXPECT_EQ(largest, kArenaParagraphs - 0x1000 - 1 - 0x10 - 1);
}

TEST(MachineArena, ResizeGrowsIntoFreeSpaceAndShrinks) {
  Machine m(kKinds);
  Dos& dos = m.dos;
  const uint16_t a = dos.allocate(0x10, 1, 0x100).value();
  const uint16_t b = dos.allocate(0x10, 1, 0x100).value();
  const uint16_t c = dos.allocate(0x10, 1, 0x100).value();
  dos.free(b);

  // Into the free block behind it, exactly.
  EXPECT_EQ(dos.resize(a, 0x21), DosError::kNone);
  EXPECT_EQ(dos.block_of(a)->paragraphs, 0x21);
  EXPECT_EQ(dos.block_of(a)->requested_bytes, 0x210u);
  EXPECT_EQ(layout(dos)[1].first, c);

  // Blocked by a used block: the most this block can have.
  uint16_t largest = 0;
  EXPECT_EQ(dos.resize(a, 0x22, &largest), DosError::kInsufficientMemory);
  EXPECT_EQ(largest, 0x21);

  // Shrinking makes the tail free; the last block grows to the arena's end.
  EXPECT_EQ(dos.resize(a, 0x05), DosError::kNone);
  EXPECT_EQ(layout(dos)[1], std::make_pair(static_cast<uint16_t>(a + 6), uint16_t{0}));
  EXPECT_EQ(dos.resize(c, kArenaEnd - c), DosError::kNone);
  EXPECT_TRUE(dos.block_of(c)->last);
  EXPECT_EQ(dos.resize(c, kArenaEnd - c + 1, &largest), DosError::kInsufficientMemory);
  EXPECT_EQ(largest, kArenaEnd - c);
  EXPECT_EQ(dos.resize(0x5000, 1), DosError::kInvalidBlock);
}

TEST(MachineArena, FreeingABlockRemovesTheRoutinesInIt) {
  Machine m(kKinds);
  const uint16_t a = m.dos.allocate(0x20, 1, 0).value();
  const uint16_t b = m.dos.allocate(0x20, 2, 0).value();
  m.register_routine(FarPtr(a, 0x0100).linear(), "count", a);
  m.register_routine(FarPtr(a, 0x01F0).linear(), "count", a);
  m.register_routine(FarPtr(b, 0x0000).linear(), "count", b);

  // Shrinking frees the tail and what ran there.
  m.dos.resize(a, 0x18);
  EXPECT_NE(m.routine_at(FarPtr(a, 0x0100).linear()), nullptr);
  EXPECT_EQ(m.routine_at(FarPtr(a, 0x01F0).linear()), nullptr);

  m.set_vector(0x60, FarPtr(a, 0x0100));
  m.dos.free(a);
  EXPECT_EQ(m.routine_at(FarPtr(a, 0x0100).linear()), nullptr);
  EXPECT_NE(m.routine_at(FarPtr(b, 0).linear()), nullptr);  // the neighbour keeps its own
  // The vector still points there, but no routine runs: the freed memory holds no program,
  // so the interrupt is a fault of the machine rather than a call.
  g_calls = 0;
  Regs r;
  EXPECT_THROW(m.interrupt(0x60, r), GuestFault);
  EXPECT_EQ(g_calls, 0);
}

TEST(MachineArena, DamagedChainIsWalkedSafely) {
  struct Case {
    const char* what;
    void (*damage)(Machine& m, uint16_t second_mcb);
    size_t blocks_before_damage;
  };
  const Case cases[] = {
      {"bad type byte", [](Machine& m, uint16_t s) { m.mem.write8(FarPtr(s, 0), 'X'); }, 1},
      {"size past the arena", [](Machine& m, uint16_t s) { m.mem.write16(FarPtr(s, 3), 0xFFFF); },
       1},
      {"no last block",
       [](Machine& m, uint16_t s) {
         m.mem.write8(FarPtr(s, 0), 'M');  // the free rest, now claiming more follows
       },
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Machine m(kKinds);
    const uint16_t a = m.dos.allocate(0x10, 1, 0).value();
    const uint16_t rest_mcb = a + 0x10;
    c.damage(m, rest_mcb);
    EXPECT_EQ(m.dos.arena().size(), c.blocks_before_damage);  // the walk stops at the damage
    DosError e = DosError::kNone;
    EXPECT_FALSE(m.dos.allocate(1, 1, 0, &e));
    EXPECT_EQ(e, DosError::kArenaTrashed);
    EXPECT_EQ(m.dos.free(0x5000), DosError::kArenaTrashed);
    EXPECT_EQ(m.dos.free(a), DosError::kNone);  // the intact part still works
    m.dos.free_all_owned_by(1);
  }
}

}  // namespace
}  // namespace tavik::test
