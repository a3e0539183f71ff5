// taviksp in the in-process machine: installation by the size rule, its console bytes,
// the INT 78h service, and removal on the second run.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "buffer/taviksp.h"
#include "tests/support/expect.h"
#include "tests/support/world.h"

namespace tavik::test {
namespace {

// The arena as a comparable list: where each block is, who owns it, how big it is.
using Block = std::tuple<uint16_t, uint16_t, uint16_t, uint32_t, std::string>;
// Taken before and after a run, two such lists compare equal only if no block moved, changed size
// or changed owner. Owner 0 marks a free block; its name is left out so that it cannot make equal
// arenas differ.
std::vector<Block> arena_of(const Machine& m) {
  std::vector<Block> blocks;
  for (const McbInfo& b : m.dos.arena())
    blocks.emplace_back(b.segment, b.owner, b.paragraphs, b.requested_bytes,
                        b.owner == 0 ? std::string() : b.name);
  return blocks;
}

// The registers are passed by value and the interrupt changes that copy, so the caller's own set
// stays as the input to compare with.
Regs service(Machine& m, Regs r) {
  m.interrupt(0x78, r);
  return r;
}

// An installed copy points INT 7Ah into its own PSP segment, at offset 81h. The result is
// therefore a PSP only while taviksp is resident; after removal the vector is back at F000h:FF53h.
uint16_t resident_psp(const Machine& m) {
  return m.vector(0x7A).seg;
}

struct SizeCase {
  std::vector<std::string> args;
  uint16_t paragraphs;
};

class TavikspSize : public ::testing::TestWithParam<SizeCase> {};

// Checks one size from three sides: the installation message, the service's answer and the DOS
// arena. The message gives the rounded size, so argument "100" is reported as 6 * 16 = 96 bytes.
TEST_P(TavikspSize, InstallsTheBufferBySizeRule) {
  World w;
  const SizeCase& c = GetParam();
  const RunResult r = w.taviksp(c.args);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, taviksp_banner() + taviksp_installed(c.paragraphs * 16u));

  Regs size;
  // Function 02h answers in DS with a count of paragraphs, while function 01h below puts the
  // buffer's segment there.
  size.ax = 0x0200;
  EXPECT_EQ(service(w.machine, size).ds, c.paragraphs);
  Regs address;
  address.ax = 0x0100;
  const Regs a = service(w.machine, address);
  const std::optional<McbInfo> block = w.machine.dos.block_of(a.ds);
  ASSERT_TRUE(block.has_value());
  EXPECT_EQ(block->paragraphs, c.paragraphs);
  // The buffer must belong to the resident copy, not to a program that has ended.
  EXPECT_EQ(block->owner, resident_psp(w.machine));
}

// The size is divided by 16 and rounded down: "4096k" stops at the k and gives 4096 / 16 = 256.
// "10" holds no whole paragraph and gets the largest buffer, 4095. -32768 is 8000h, or 32768 / 16
// = 2048.
INSTANTIATE_TEST_SUITE_P(Sizes, TavikspSize,
                         ::testing::Values(SizeCase{{"65520"}, 4095}, SizeCase{{"100"}, 6},
                                           SizeCase{{"10"}, 4095}, SizeCase{{"65536"}, 4095},
                                           // above 65,535: the largest buffer, not the low
                                           // 16 bits (70000 would be 278 paragraphs)
                                           SizeCase{{"70000"}, 4095},
                                           SizeCase{{"99999999999999999999"}, 4095},
                                           SizeCase{{}, 4095},
                                           // blanks, a sign, digits up to the first non-digit
                                           SizeCase{{"  +4096k"}, 256},
                                           // -16 is FFF0h in 16 bits: 4095 paragraphs
                                           SizeCase{{"-16"}, 4095}, SizeCase{{"-32768"}, 2048}));

TEST(Taviksp, UsageForAnyArgumentBeginningWithSlashQuestion) {
  for (const char* arg : {"/?", "/?x"}) {
    World w;
    const FarPtr v78 = w.machine.vector(0x78);
    const RunResult r = w.taviksp({arg});
    EXPECT_EQ(r.code, 2) << arg;
    // The bytes are compared exactly: this message ends in LF CR, the allocation failure's in CR
    // LF.
    EXPECT_EQ(r.out, taviksp_banner() + "\x1b[33m" + sj("使い方 : taviksp (バッファサイズ)") +
                         "\x1b[37m\n\r")
        << arg;
    EXPECT_EQ(w.machine.vector(0x78), v78);
  }
}

TEST(Taviksp, ResidentCopyHoldsItsMarkServiceAndAZeroedBuffer) {
  World w;
  // Leave garbage in all free memory, so the zero-fill is seen.
  for (const McbInfo& b : w.machine.dos.arena())
    if (b.owner == 0)
      for (uint32_t seg = b.segment; seg < uint32_t{b.segment} + b.paragraphs; ++seg)
        w.machine.mem.fill_untracked(FarPtr(static_cast<uint16_t>(seg), 0), 16, 0xA5);
  // Read before installation, because afterwards only the resident copy's saved value still holds
  // it.
  const FarPtr old_78 = w.machine.vector(0x78);

  ASSERT_EQ(w.taviksp({"4096"}).code, 0);

  const uint16_t psp = resident_psp(w.machine);
  EXPECT_EQ(w.machine.vector(0x7A), FarPtr(psp, 0x0081));
  // The record is a length byte, 11h = 17, then 16 characters and a closing zero, 18 bytes in all.
  // The INT 7Ah vector points past the length byte, at the text itself.
  std::vector<uint8_t> record = w.machine.mem.read_vector(FarPtr(psp, 0x80), 18);
  std::string expected = "\x11taviksp ver.1.2e";
  expected.push_back('\0');
  EXPECT_EQ(std::string(record.begin(), record.end()), expected);

  const FarPtr entry = w.machine.vector(0x78);
  EXPECT_EQ(entry.seg, psp);
  const RoutineRef* routine = w.machine.routine_at(entry.linear());
  ASSERT_NE(routine, nullptr);
  EXPECT_EQ(routine->kind, kTavikspRoutine);

  const TavikspState state(w.machine.mem, psp);
  EXPECT_EQ(state.saved_vector_78(), old_78);
  EXPECT_EQ(state.own_psp(), psp);
  const std::vector<uint8_t> buffer =
      w.machine.mem.read_vector(FarPtr(state.buffer_segment(), 0), 4096);
  EXPECT_EQ(buffer, std::vector<uint8_t>(4096, 0));

  // Its environment block went back to DOS, and only its own block and the buffer are
  // left in its name.
  const uint16_t env = w.machine.mem.read16(FarPtr(psp, 0x2C));
  const std::optional<McbInfo> env_block = w.machine.dos.block_of(env);
  EXPECT_TRUE(!env_block || env_block->owner != psp);
  int owned = 0;
  for (const McbInfo& b : w.machine.dos.arena()) owned += b.owner == psp;
  EXPECT_EQ(owned, 2);
}

TEST(TavikspService, AnswersTheFourFunctionsAndIgnoresTheRest) {
  World w{taviksp_buffer("100")};
  const uint16_t buffer = TavikspState(w.machine.mem, resident_psp(w.machine)).buffer_segment();

  Regs in;
  // Each register gets a different value, so a register that is overwritten or swapped shows up in
  // the comparison.
  in.bx = 0x1111, in.cx = 0x2222, in.dx = 0x3333, in.si = 0x4444, in.di = 0x5555;
  in.ds = 0x6666, in.es = 0x7777, in.flags = 0x0203;

  struct Case {
    uint16_t ax;
    uint16_t ds, dx;  // what comes back; every other register is the caller's
  };
  // The whole of AX selects the function: 0200h answers with the size, but 0201h leaves DS alone.
  // The address call also sets DX to 0, while the size call keeps the caller's DX.
  for (const Case& c :
       {Case{0x0100, buffer, 0x0000}, Case{0x0200, 6, 0x3333}, Case{0x0201, 0x6666, 0x3333},
        Case{0x0001, 0x6666, 0x3333}, Case{0x0500, 0x6666, 0x3333}}) {
    Regs r = in;
    r.ax = c.ax;
    const Regs out = service(w.machine, r);
    Regs expected = r;
    expected.ds = c.ds;
    expected.dx = c.dx;
    EXPECT_EQ(std::tie(out.ax, out.bx, out.cx, out.dx, out.si, out.di, out.ds, out.es, out.flags),
              std::tie(expected.ax, expected.bx, expected.cx, expected.dx, expected.si, expected.di,
                       expected.ds, expected.es, expected.flags))
        << std::hex << c.ax;
  }
}

// "100" gives 6 paragraphs, so bytes 0 to 95 are cleared and byte 96 must survive.
TEST(TavikspService, ClearZeroFillsTheWholeBlockWithoutCountingAsASong) {
  World w{taviksp_buffer("100")};
  const uint16_t buffer = TavikspState(w.machine.mem, resident_psp(w.machine)).buffer_segment();
  const std::vector<uint8_t> song(96, 0x5A);
  w.machine.mem.write_block(FarPtr(buffer, 0), song);
  const uint8_t after = 0x77;  // the byte past the block is not the buffer's
  w.machine.mem.write_block_untracked(FarPtr(buffer, 96), std::span(&after, 1));

  // Taken after the song is written, since that write is tracked and would otherwise be counted.
  // The clear must leave no tracked write in the range, which makes the end found below 0.
  const uint64_t before = w.machine.mem.now();
  Regs clear;
  clear.ax = 0x0300;
  service(w.machine, clear);
  EXPECT_EQ(w.machine.mem.read_vector(FarPtr(buffer, 0), 96), std::vector<uint8_t>(96, 0));
  EXPECT_EQ(w.machine.mem.read8(FarPtr(buffer, 96)), after);
  EXPECT_EQ(w.machine.mem.written_end_since(before, FarPtr(buffer, 0).linear(),
                                            FarPtr(buffer, 96).linear().value),
            0u);
}

// Calls the remove function directly, without a second run of the program, so the service alone
// must undo the whole installation.
TEST(TavikspService, RemoveRestoresVectorsAndFreesEverything) {
  World w;
  const auto fresh = arena_of(w.machine);
  const FarPtr v78 = w.machine.vector(0x78), v7a = w.machine.vector(0x7A);
  ASSERT_EQ(w.taviksp({}).code, 0);
  // Kept because the removal puts the old vector back, and the routine's address could not be
  // looked up afterwards.
  const FarPtr entry = w.machine.vector(0x78);

  Regs remove;
  remove.ax = 0x0400;
  service(w.machine, remove);
  EXPECT_EQ(w.machine.vector(0x78), v78);
  EXPECT_EQ(w.machine.vector(0x7A), v7a);
  EXPECT_EQ(w.machine.routine_at(entry.linear()), nullptr);
  EXPECT_EQ(arena_of(w.machine), fresh);
}

// While a copy is resident, a run removes it whatever size is given: "100" here installs nothing
// and ends with code 3. The third run must produce the same arena as the first, block for block.
TEST(Taviksp, SecondRunRemovesAndThirdInstallsAgainWithoutLeaks) {
  World w;
  const auto fresh = arena_of(w.machine);
  ASSERT_EQ(w.taviksp({"65520"}).code, 0);
  const auto once = arena_of(w.machine);

  const RunResult second = w.taviksp({"100"});
  EXPECT_EQ(second.code, 3);
  EXPECT_EQ(second.out, taviksp_banner() + taviksp_removed());  // and no new copy
  EXPECT_EQ(arena_of(w.machine), fresh);
  EXPECT_EQ(w.machine.vector(0x7A), FarPtr(0xF000, 0xFF53));

  const RunResult third = w.taviksp({"65520"});
  EXPECT_EQ(third.code, 0);
  EXPECT_EQ(third.out, taviksp_banner() + taviksp_installed(65520));
  EXPECT_EQ(arena_of(w.machine), once);
}

TEST(Taviksp, RemovalIsRefusedSilentlyWhenTheVectorNoLongerPointsAtTheMark) {
  World w{taviksp_buffer()};
  const uint16_t psp = resident_psp(w.machine);
  const FarPtr entry = w.machine.vector(0x78);
  // Only the offset changes, so the mark is still intact in the same segment. What decides the
  // refusal is where the vector points, not whether the text can be found.
  w.machine.set_vector(0x7A, FarPtr(psp, 0x0000));  // the mark still stands at 0081h

  const RunResult r = w.taviksp({});
  // The code is 3 as after a successful removal; only the missing message and the service still in
  // place tell the two apart.
  EXPECT_EQ(r.code, 3);
  EXPECT_EQ(r.out, taviksp_banner());
  EXPECT_EQ(w.machine.vector(0x78), entry);
  EXPECT_NE(w.machine.routine_at(entry.linear()), nullptr);
}

TEST(Taviksp, TooLittleMemoryChangesNothing) {
  World w;
  // Keep the program's own blocks free, but not another 4095 paragraphs beside them.
  uint16_t largest = 0;
  for (const McbInfo& b : w.machine.dos.arena())
    if (b.owner == 0 && b.paragraphs > largest) largest = b.paragraphs;
  // Takes all but 1400h = 5120 paragraphs of the largest free block. A buffer of 4095 would leave
  // about 1025 for the program itself, which is not enough.
  ASSERT_TRUE(w.machine.dos.allocate(static_cast<uint16_t>(largest - 0x1400), 0x0008, 0));
  const auto before = arena_of(w.machine);
  const FarPtr v78 = w.machine.vector(0x78), v7a = w.machine.vector(0x7A);

  const RunResult r = w.taviksp({"65520"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out,
            taviksp_banner() + "\x1b[31m" + sj("バッファの確保に失敗しました") + "\x1b[37m\r\n");
  EXPECT_EQ(w.machine.vector(0x78), v78);
  EXPECT_EQ(w.machine.vector(0x7A), v7a);
  // The failed run must also give back the blocks it was loaded into, not only leave the vectors
  // alone.
  EXPECT_EQ(arena_of(w.machine), before);

  EXPECT_EQ(w.taviksp({"100"}).code, 0);  // a small buffer still fits
}

}  // namespace
}  // namespace tavik::test
