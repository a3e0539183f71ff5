// MDRV98.COM songs (row 55), handed over from a work block.
#include <gtest/gtest.h>

#include "tests/builders/cmd.h"
#include "tests/support/expect.h"
#include "tests/support/world.h"

namespace tavik::test {
namespace {

TEST(Mdrv98Song, HandedOverThenStarted) {
  World w;
  w.load("mdrv98");
  const auto song = mdrv98_song(4000, 6);
  w.write_file("song.mdr", song);
  const RunResult r = w.tavik({"song.mdr"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, banner() + found_lines("MDRV98.COM") + "\n" + transfer_line("song.mdr", 4000));

  // The stop of the transfer, the song at DS:SI, the start.
  const auto calls = calls_on(w.machine, 0xF2);
  ASSERT_EQ(ah_of(calls), (std::vector<int>{0x03, 0x06, 0x00}));
  EXPECT_NE(calls[1].in.ds, 0);
  EXPECT_EQ(calls[1].in.al(), 0);
  EXPECT_EQ(calls[2].in.al(), 0);
  const ResidentRecord& rec = w.record("mdrv98");
  EXPECT_EQ(rec.state, "playing");
  EXPECT_EQ(rec.song, song);
}

}  // namespace
}  // namespace tavik::test
