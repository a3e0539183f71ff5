// TRPSCHRN.COM songs through the built programs.
#include <gtest/gtest.h>

#include "tests/builders/cmd.h"
#include "tests/support/box_expect.h"

namespace tavik::test {
namespace {

TEST(TrpschrnPlay, SongThroughTheBuiltPlayer) {
  Tools t;
  ASSERT_EQ(t.box({"load", "trpschrn"}).code, 0);
  const auto song = trpschrn_song(7000, 3);
  t.write_file("song.mdt", song);
  const ProcessResult r = t.tavik({"song.mdt"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, banner() + found_lines("TRPSCHRN.COM") + "\n" + transfer_line("song.mdt", 7000));
  // Three calls are expected on this interrupt: a stop, the handing over of the song, and the
  // start. The first is only counted; the other two are told by BX 2 and 3, and DX=2 marks the
  // last one as the start.
  const auto calls = box_calls_on(t, 0xF1);
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(box_reg(calls[1], "in", "bx"), 2);
  EXPECT_EQ(box_reg(calls[2], "in", "bx"), 3);
  EXPECT_EQ(box_reg(calls[2], "in", "dx"), 2);
  EXPECT_EQ(box_dump(t, "trpschrn"), song);
}

}  // namespace
}  // namespace tavik::test
