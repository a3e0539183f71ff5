// Running a DOS program in the machine: its PSP and environment, its heaps, how it ends.
#include <gtest/gtest.h>

#include "machine/dos/dos.h"
#include "machine/kernel/machine.h"
#include "machine/kernel/program.h"
#include "machine/memory/host_error.h"

namespace tavik::test {
namespace {

// Run_program and interrupt(0x21, ...) are exercised against this table: Dos::int21 is the one
// handler each test's machine is given.
constexpr RoutineKind kKinds[] = {{kDosRoutine, Dos::int21}};

// Takes exactly n raw bytes, so NULs inside the block survive; read_cstring would stop at the
// first one, which the environment check can't allow.
std::string block_string(const Machine& m, FarPtr p, size_t n) {
  const std::vector<uint8_t> b = m.mem.read_vector(p, static_cast<uint32_t>(n));
  return std::string(b.begin(), b.end());
}

// What the running program saw, for the test to look at after the run.
struct Seen {
  // The program bodies below capture nothing, so they hand their findings out through g_seen. A
  // test that uses it clears it before the run, or values from an earlier test could pass for its
  // own.
  uint16_t psp = 0, env = 0, data_seg = 0, current_psp = 0;
  bool current_program = false;
};
Seen g_seen;

TEST(MachineProgram, GetsAPspEnvironmentAndCommandTail) {
  Machine m(kKinds);
  g_seen = {};
  std::string console;
  const int code = run_program(
      m, "TEST", {"TEST", "song.m", "12"},
      [](Program& p) {
        // Filled by position, so the order must match the fields of Seen. The pointer comparison
        // is made here because current_program is null again after the run.
        g_seen = {p.psp, p.env, p.data_seg, p.machine.dos.current_psp(),
                  p.machine.current_program == &p};
      },
      &console);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(g_seen.current_psp, g_seen.psp);
  EXPECT_TRUE(g_seen.current_program);
  // 10h paragraphs are 256 bytes, the size of the PSP, so the data segment starts right behind it.
  EXPECT_EQ(g_seen.data_seg, g_seen.psp + 0x10);
  EXPECT_EQ(m.current_program, nullptr);

  // The blocks are gone after the run, but their bytes are still there to look at.
  const uint16_t psp = g_seen.psp;
  // Little-endian, so the bytes are CD 20: an INT 20h instruction at offset 0.
  EXPECT_EQ(m.mem.read16(FarPtr(psp, 0)), 0x20CD);
  EXPECT_EQ(m.mem.read16(FarPtr(psp, 2)), psp + kProgramParagraphs);
  EXPECT_EQ(m.mem.read16(FarPtr(psp, 0x2C)), g_seen.env);
  // " song.m 12" is 1 + 6 + 1 + 2 = 10 characters. The length leaves out the closing CR, so the
  // next check reads 11 bytes.
  EXPECT_EQ(m.mem.read8(FarPtr(psp, 0x80)), 10);
  EXPECT_EQ(block_string(m, FarPtr(psp, 0x81), 11), " song.m 12\r");
  // One NUL ends the variable, a second ends the list; then come the word 0001h and the program's
  // path. Because of the embedded NULs the string is built with sizeof, not by its terminator.
  constexpr char kEnv[] = "PATH=C:\\\0\0\x01\0C:\\TEST.EXE";  // and the NUL of the literal
  const std::string env(kEnv, sizeof kEnv);
  EXPECT_EQ(block_string(m, FarPtr(g_seen.env, 0), env.size()), env);
}

TEST(MachineProgram, NormalEndFreesEverythingItOwnsAndClosesItsFiles) {
  struct Case {
    const char* what;
    ProgramMain main;
    int code;
  };
  const Case cases[] = {
      {"returns", [](Program& p) { p.far_alloc(1000); }, 0},
      {"exit()",
       [](Program& p) {
         p.far_alloc(70000);
         p.exit(7);
       },
       7},
      {"INT 21h 4Ch",
       [](Program& p) {
         p.far_alloc(16);
         Regs r;
         // AH = 4Ch is the function and AL = 09h the exit code, hence the 9 expected below. The
         // call must leave the program's body, so reaching the next statement fails the test.
         r.ax = 0x4C09;
         p.machine.interrupt(0x21, r);
         ADD_FAILURE() << "4Ch returned";
       },
       9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Machine m(kKinds);
    // Allocated before the snapshot, so a cleanup that frees blocks by anything but their owner
    // would show up in the comparison.
    const uint16_t resident = m.dos.allocate(0x10, 0x0008, 0).value();  // someone else's
    const std::vector<McbInfo> before = m.dos.arena();
    const uint32_t serial = m.run_serial;
    // A leftover entry, so that the empty log at the end proves the run cleared it.
    m.call_log.push_back({});
    EXPECT_EQ(run_program(m, "TEST", {"TEST"}, c.main, nullptr), c.code);
    const std::vector<McbInfo> after = m.dos.arena();
    // ASSERT rather than EXPECT, since the loop indexes both lists by one size.
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); ++i) {
      EXPECT_EQ(after[i].segment, before[i].segment);
      EXPECT_EQ(after[i].owner, before[i].owner);
      EXPECT_EQ(after[i].paragraphs, before[i].paragraphs);
    }
    EXPECT_TRUE(m.dos.block_of(resident));
    EXPECT_EQ(m.run_serial, serial + 1);
    EXPECT_TRUE(m.call_log.empty());
  }
}

TEST(MachineProgram, StayingResidentKeepsItsBlocks) {
  Machine m(kKinds);
  g_seen = {};
  const int code = run_program(
      m, "TSR", {"TSR"},
      [](Program& p) {
        g_seen.psp = p.psp;
        const FarPtr far = p.far_alloc(0x800);
        g_seen.data_seg = far.seg;
        // Keeping 20h paragraphs keeps 200h bytes: offset 0100h lies inside the kept part, 0400h
        // beyond it.
        p.machine.register_routine(FarPtr(p.psp, 0x0100).linear(), "dos", 1);
        p.machine.register_routine(FarPtr(p.psp, 0x0400).linear(), "dos", 2);
        Regs r;
        // AH = 31h ends the program but leaves it resident, AL = 3 is the exit code, and DX counts
        // the paragraphs to keep from the PSP on.
        r.ax = 0x3103;
        r.dx = 0x20;
        p.machine.interrupt(0x21, r);
      },
      nullptr);
  EXPECT_EQ(code, 3);
  const auto own = m.dos.block_of(g_seen.psp);
  ASSERT_TRUE(own);
  EXPECT_EQ(own->owner, g_seen.psp);
  EXPECT_EQ(own->paragraphs, 0x20);
  EXPECT_EQ(own->name, "TSR");
  // DX shrinks the PSP's block alone; a separately allocated far block keeps its owner and full
  // size.
  const auto far = m.dos.block_of(g_seen.data_seg);
  ASSERT_TRUE(far);
  EXPECT_EQ(far->owner, g_seen.psp);
  EXPECT_EQ(far->requested_bytes, 0x800u);
  // The routine in the part it kept stays; the one in the part it gave back is gone.
  EXPECT_NE(m.routine_at(FarPtr(g_seen.psp, 0x0100).linear()), nullptr);
  EXPECT_EQ(m.routine_at(FarPtr(g_seen.psp, 0x0400).linear()), nullptr);
}

TEST(MachineProgram, PrintsDollarTerminatedTextToItsConsole) {
  Machine m(kKinds);
  std::string console;
  run_program(
      m, "TEST", {"TEST"},
      [](Program& p) {
        p.print("A");
        const FarPtr t = p.place_text("\x1b[32mhello$ignored");
        Regs r;
        r.ax = 0x0900;
        r.ds = t.seg;
        r.dx = t.off;
        p.machine.interrupt(0x21, r);
        // AL went in as 0, so the "$" can only have been set by the call.
        EXPECT_EQ(r.al(), '$');
      },
      &console);
  EXPECT_EQ(console, "A\x1b[32mhello");
}

TEST(MachineProgram, NearHeapStaysInTheDataSegment) {
  Machine m(kKinds);
  run_program(
      m, "TEST", {"TEST"},
      [](Program& p) {
        const FarPtr a = p.place_text("abc");
        EXPECT_EQ(a.seg, p.data_seg);
        EXPECT_GE(a.off, kNearHeapStart);
        EXPECT_EQ(p.machine.mem.read_cstring(a), "abc");
        const FarPtr b = p.near_alloc(10);
        // "abc" takes four bytes with its NUL, and the next block follows with no header or
        // padding between.
        EXPECT_EQ(b.off, a.off + 4);
        // Fill it up: the last allocation that fits ends at FFFFh at most.
        const uint16_t rest = static_cast<uint16_t>(0xFFFF - p.near_top);
        EXPECT_FALSE(p.near_alloc(rest).is_null());
        EXPECT_TRUE(p.near_alloc(1).is_null());
        // Even an empty text needs a byte for its NUL, so it fails on a full heap, while a request
        // for zero bytes still succeeds.
        EXPECT_TRUE(p.place_text("").is_null());
        EXPECT_FALSE(p.near_alloc(0).is_null());
      },
      nullptr);
}

TEST(MachineProgram, FarHeapComesFromTheArena) {
  Machine m(kKinds);
  run_program(
      m, "PLAYER", {"PLAYER"},
      [](Program& p) {
        const FarPtr big = p.far_alloc(70000);  // more than one segment is fine here
        ASSERT_FALSE(big.is_null());
        const auto b = p.machine.dos.block_of(big.seg);
        // 70000 / 16 = 4375 exactly, with no rounding up.
        EXPECT_EQ(b->paragraphs, 4375);
        EXPECT_EQ(b->requested_bytes, 70000u);
        EXPECT_EQ(b->owner, p.psp);
        EXPECT_EQ(b->name, "PLAYER");
        // Nearly 640 KB can't fit; the program gets a null pointer, not an exception.
        EXPECT_TRUE(p.far_alloc(0x9FFFF).is_null());
        p.far_free(big);
        // After the free the segment may belong to no block or to a free one with owner 0; both
        // pass.
        EXPECT_FALSE(p.machine.dos.block_of(big.seg) && p.machine.dos.block_of(big.seg)->owner);
      },
      nullptr);
}

TEST(MachineProgram, NoRoomForTheProgramIsAHostError) {
  Machine m(kKinds);
  // The 1 is this block's own MCB. What remains is 100h paragraphs, 4 KB including the next MCB,
  // too little for the program.
  m.dos.allocate(kArenaEnd - kArenaFirstMcb - 1 - 0x100, 0x0008, 0).value();
  const std::vector<McbInfo> before = m.dos.arena();
  EXPECT_THROW(run_program(
                   m, "TEST", {"TEST"}, [](Program&) {}, nullptr),
               HostError);
  // A failed start must give back whatever it had allocated before it threw.
  EXPECT_EQ(m.dos.arena().size(), before.size());
}

}  // namespace
}  // namespace tavik::test
