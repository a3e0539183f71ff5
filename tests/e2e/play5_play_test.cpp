// PLAY5.COM songs through the built programs.
#include <gtest/gtest.h>

#include "tests/builders/play5_fmx.h"
#include "tests/support/box_expect.h"
#include "tests/unit/music_test_util.h"

namespace tavik::test {
namespace {

using namespace music;

TEST(Play5Play, KakyEntryThroughTheBuiltPlayer) {
  Tools t;
  ASSERT_EQ(t.box({"load", "play5", "--mark", "music"}).code, 0);
  const std::vector<KakyEntry> entries = {{"TITLE.M", play5_song(1500, 1)},
                                          {"STAGE.M", play5_song(2600, 2)},
                                          {"ENDING.M", play5_song(900, 3)}};
  t.write_file("KAKY.DAT", kaky_archive(entries));
  // "2" selects entries[1], the 2600-byte song.
  const ProcessResult r = t.tavik({"KAKY.DAT", "2"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, banner() + archive_line() + found_lines("PLAY5.COM") +
                       green("music PLAY5.COM stand-in") + "\n" + transfer_line("STAGE.M", 2600));
  EXPECT_EQ(box_driver_calls(t), (std::vector<DriverCall>{{0xF2, 0x0002}, {0xF2, 0x0000}}));
  EXPECT_EQ(box_dump(t, "play5"), entries[1].data);
}

}  // namespace
}  // namespace tavik::test
