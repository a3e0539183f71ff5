// MDRV98.COM songs through the built programs.
#include <gtest/gtest.h>

#include "tests/builders/cmd.h"
#include "tests/support/box_expect.h"

namespace tavik::test {
namespace {

// Loads the driver, plays one song with `tavik`, then checks the printed lines, the order of the
// INT F2h calls by AH, and that the driver holds the song byte for byte.
TEST(Mdrv98Play, SongThroughTheBuiltPlayer) {
  Tools t;
  ASSERT_EQ(t.box({"load", "mdrv98"}).code, 0);
  const auto song = mdrv98_song(6000, 4);
  t.write_file("song.mdr", song);
  const ProcessResult r = t.tavik({"song.mdr"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, banner() + found_lines("MDRV98.COM") + "\n" + transfer_line("song.mdr", 6000));
  EXPECT_EQ(box_ah_of(box_calls_on(t, 0xF2)), (std::vector<int>{0x03, 0x06, 0x00}));
  EXPECT_EQ(box_dump(t, "mdrv98"), song);
}

}  // namespace
}  // namespace tavik::test
