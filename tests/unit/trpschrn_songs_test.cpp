// TRPSCHRN.COM songs (row 54), handed over from a work block.
#include <gtest/gtest.h>

#include "tests/builders/cmd.h"
#include "tests/support/expect.h"
#include "tests/support/world.h"

namespace tavik::test {
namespace {

TEST(TrpschrnSong, HandedOverThenStarted) {
  World w;
  w.load("trpschrn");
  const auto song = trpschrn_song(5000, 5);
  w.write_file("song.mdt", song);
  const RunResult r = w.tavik({"song.mdt"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, banner() + found_lines("TRPSCHRN.COM") + "\n" + transfer_line("song.mdt", 5000));

  // The stop of the transfer (BX=3 DX=3), the song at CX:DX (BX=2), the start (BX=3 DX=2).
  const auto calls = calls_on(w.machine, 0xF1);
  ASSERT_EQ(calls.size(), 3u);
  for (const auto& c : calls) EXPECT_EQ(c.in.ax, 0x0000);
  EXPECT_EQ(calls[0].in.bx, 3);
  EXPECT_EQ(calls[0].in.dx, 3);
  EXPECT_EQ(calls[1].in.bx, 2);
  EXPECT_NE(calls[1].in.cx, 0);
  EXPECT_EQ(calls[2].in.bx, 3);
  EXPECT_EQ(calls[2].in.dx, 2);
  EXPECT_EQ(calls[2].in.cx, calls[1].in.cx);  // CX unchanged
  const ResidentRecord& rec = w.record("trpschrn");
  EXPECT_EQ(rec.state, "playing");
  EXPECT_EQ(rec.song, song);
}

}  // namespace
}  // namespace tavik::test
