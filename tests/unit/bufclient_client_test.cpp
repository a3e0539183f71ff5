// The player's side of the buffer service against the real taviksp in the machine.
#include <gtest/gtest.h>

#include "buffer/taviksp.h"
#include "common/gateway.h"
#include "player/bufclient/buffer_client.h"
#include "tests/support/expect.h"
#include "tests/support/world.h"
#include "tests/unit/steps_player_run.h"

namespace tavik::test {
namespace {

// Runs the player, or single buffer-client steps inside it, and judges them by exit code, console
// text and the machine's interrupt log. Without taviksp the run ends with code 3; a buffer that is
// too small ends it with code 4. Where a test needs taviksp, it is made resident before the player
// starts. The last test follows DS from one call into the next, so the order of its steps matters.
TEST(BufferClient, BfclrWithoutTavikspEndsWithCode3AndCallsNothing) {
  World w;
  const RunResult r = w.tavik({"/bfclr"});
  EXPECT_EQ(r.code, 3);
  EXPECT_EQ(r.out, banner() + need_buffer_line());
  EXPECT_TRUE(w.machine.call_log.empty());
}

TEST(BufferClient, BfclrNamesTheProgramAndClearsTheBuffer) {
  World w{taviksp_buffer()};
  const uint16_t seg = buffer_segment(w);
  // Nonzero garbage over all 4095 paragraphs, so the zeros read back later can only come from the
  // clear.
  w.machine.mem.fill_untracked(FarPtr(seg, 0), 65520, 0xEE);

  const RunResult r = w.tavik({"/BFCLR"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, banner() + buffer_line());
  EXPECT_EQ(w.machine.mem.read_vector(FarPtr(seg, 0), 65520), std::vector<uint8_t>(65520, 0));

  // Exactly two calls: DOS reads the INT 7Ah vector (AH=35h) to find taviksp, then the service
  // gets its clear function, AH=03h.
  ASSERT_EQ(w.machine.call_log.size(), 2u);
  EXPECT_EQ(w.machine.call_log[0].int_no, 0x21);
  EXPECT_EQ(w.machine.call_log[0].in.ax, 0x357A);
  EXPECT_EQ(w.machine.call_log[1].int_no, 0x78);
  EXPECT_EQ(w.machine.call_log[1].in.ax, 0x0300);
}

struct SizeCase {
  // The command-line argument, not the resulting size: "100" gives 6 whole paragraphs, so 96 bytes
  // are accepted and 97 refused.
  const char* taviksp_size;
  uint16_t needed;
  int code;
};

class BufferSize : public ::testing::TestWithParam<SizeCase> {};

TEST_P(BufferSize, ComparesInSixteenBits) {
  World w;
  const SizeCase& c = GetParam();
  ASSERT_EQ(w.taviksp({c.taviksp_size}).code, 0);
  const RunResult r = run_player(w, [&](Player& p) { require_buffer_size(p, c.needed); });
  EXPECT_EQ(r.code, c.code);
  const std::string refusal =
      red("このデータには " + std::to_string(c.needed) + " バイトの taviksp バッファが必要です");
  EXPECT_EQ(r.out, c.code == 0 ? "" : refusal);
}

INSTANTIATE_TEST_SUITE_P(Needs, BufferSize,
                         ::testing::Values(SizeCase{"65520", 65520, 0}, SizeCase{"65520", 65521, 4},
                                           SizeCase{"65520", 65535, 4}, SizeCase{"100", 96, 0},
                                           SizeCase{"100", 97, 4}));

TEST(BufferClient, SizeAndAddressCallsLeaveTheirDsForTheNextCall) {
  World w{taviksp_buffer("100")};
  const uint16_t seg = buffer_segment(w);
  FarPtr address;
  const RunResult r = run_player(w, [&](Player& p) {
    // One byte fits in the 96-byte buffer, so the check passes and the run reaches the driver
    // calls.
    require_buffer_size(p, 1);
    call_driver(p.drv, 0x60, 0x01, 0x00);
    address = buffer_address(p);
    call_driver(p.drv, 0x60, 0x01, 0x00);
  });
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(address, FarPtr(seg, 0));
  const std::vector<CallRecord> calls = calls_besides_dos(w.machine);
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0].in.ax, 0x0200);
  EXPECT_EQ(calls[1].in.ds, 6);  // the paragraph count, passed on as DS
  EXPECT_EQ(calls[2].in.ax, 0x0100);
  EXPECT_EQ(calls[3].in.ds, seg);
}

}  // namespace
}  // namespace tavik::test
