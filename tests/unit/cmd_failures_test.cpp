// How rows 50 to 55 fail: driver not resident, taviksp absent, no room for a work block,
// and files that come close to a row without being its data.
#include <gtest/gtest.h>

#include "tests/builders/cmd.h"
#include "tests/support/expect.h"
#include "tests/support/world.h"

namespace tavik::test {
namespace {

// Each row with no driver resident (taviksp is, so that only the driver is missing).
TEST(CmdRows, DriverNotResident) {
  struct Case {
    const char* file;
    std::vector<uint8_t> bytes;
    std::vector<std::string> args;
    std::string out;
  };
  const Case cases[] = {
      {"bgm.kpn",
       kzd_bank({cmd_song(100, 1), cmd_song(100, 2)}),
       {"bgm.kpn", "1"},
       archive_line() + missing_lines("CMD.COM")},
      {"song.kzd", cmd_song(100, 1), {"song.kzd"}, missing_lines("CMD.COM")},
      {"song.emi", emi_song(100, 1), {"song.emi"}, missing_lines("EMI.COM")},
      {"song.nar", naru_song(100, 1), {"song.nar"}, missing_lines("NARU.COM")},
      {"song.mdt", trpschrn_song(100, 1), {"song.mdt"}, missing_lines("TRPSCHRN.COM")},
      {"song.mdr", mdrv98_song(100, 1), {"song.mdr"}, missing_lines("MDRV98.COM")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    World w{taviksp_buffer()};
    w.write_file(c.file, c.bytes);
    const RunResult r = w.tavik(c.args);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.out, banner() + c.out);
  }
}

// EMI and NARU data need taviksp; without it nothing is stopped or called.
TEST(CmdRows, BufferProgramNotResident) {
  struct Case {
    const char* standin;
    const char* file;
    std::vector<uint8_t> bytes;
    const char* name;
  };
  const Case cases[] = {
      {"emi", "song.emi", emi_song(100, 1), "EMI.COM"},
      {"naru", "song.nar", naru_song(100, 1), "NARU.COM"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    World w{c.standin};
    const RunResult r = w.play(c.file, c.bytes);
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(r.out, banner() + found_lines(c.name) + need_buffer_line());
    EXPECT_TRUE(calls_on(w.machine, 0x70).empty());
    EXPECT_EQ(w.record(c.standin).state, "idle");
  }
}

// Files larger than conventional memory: the work block is refused.
TEST(CmdRows, WorkBlockNotAllocated) {
  constexpr size_t kHuge = 700 * 1024;
  const std::string no_memory = no_memory_line();
  struct Case {
    const char* standin;
    const char* file;
    std::vector<uint8_t> bytes;
    std::string out;
  };
  const Case cases[] = {
      {"cmd", "bgm.kpn", cmd_song(kHuge, 1), no_memory},
      {"trpschrn", "song.mdt", trpschrn_song(kHuge, 1), found_lines("TRPSCHRN.COM") + no_memory},
      {"mdrv98", "song.mdr", mdrv98_song(kHuge, 1), found_lines("MDRV98.COM") + "\n" + no_memory},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    World w{c.standin};
    const RunResult r = w.play(c.file, c.bytes, {"1"});
    EXPECT_EQ(r.code, 9);
    EXPECT_EQ(r.out, banner() + c.out);
  }
}

// Near misses of the recognisers are not taken.
TEST(CmdRows, NearMissesAreNotTaken) {
  auto naru_off = naru_song(100, 1);
  naru_off[97] = 0x01;  // FEh 01h where FEh 00h belong
  auto mdrv_off = mdrv98_song(100, 1);
  mdrv_off[5] = 0x01;
  struct Case {
    const char* file;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {"song.trk", trpschrn_song(100, 1)},  // 1Fh without ".mdt" in the name
      {"song.nar", naru_off},
      {"song.mdr", mdrv_off},
      {"song.nar", {0xFE, 0x00, 0x91}},  // too short for the bytes at the end
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    World w;
    const RunResult r = w.play(c.file, c.bytes);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, banner() + unsupported_line(c.file));
  }
}

}  // namespace
}  // namespace tavik::test
