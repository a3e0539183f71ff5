// BGMDRV.COM songs through the built programs.
#include <gtest/gtest.h>

#include "tests/builders/music_archives.h"
#include "tests/support/box_expect.h"
#include "tests/unit/music_test_util.h"

namespace tavik::test {
namespace {

using namespace music;

// The vector option is read as hexadecimal, so "68" means INT 68h. The buffer is set up before the
// player runs, since the expected output includes its line.
TEST(BgmdrvPlay, FromTheBufferOnIntSixtyEight) {
  Tools t;
  ASSERT_EQ(t.taviksp({"65520"}).code, 0);
  ASSERT_EQ(t.box({"load", "bgmdrv", "--vector", "68"}).code, 0);
  const auto song = bgmdrv_song(6000, 1);
  t.write_file("KIN01.BGM", song);
  const ProcessResult r = t.tavik({"KIN01.BGM", "/W"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, banner() + found_lines("BGMDRV.COM") +
                       buffer_line() + "\n" +
                       transfer_line("kin01.bgm", 6000));
  EXPECT_EQ(box_driver_calls(t), (std::vector<DriverCall>{{0x68, 0x0300}, {0x68, 0x0200}}));
  // The dump must equal the whole file, which shows that all 6000 bytes reached the driver
  // unchanged.
  EXPECT_EQ(box_dump(t, "bgmdrv"), song);
}

}  // namespace
}  // namespace tavik::test
