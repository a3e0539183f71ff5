// MUSIC.COM songs and archives through the built programs.
#include <gtest/gtest.h>

#include "tests/builders/music_archives.h"
#include "tests/builders/play5_fmx.h"
#include "tests/support/box_expect.h"
#include "tests/unit/music_test_util.h"

namespace tavik::test {
namespace {

using namespace music;

TEST(MusicPlay, WithArchiveSongOnIntSixty) {
  Tools t;
  ASSERT_EQ(t.box({"load", "music60"}).code, 0);
  WithLayout l{.tag_at = 5};
  l.entries = {{"DAY.WM", music60_song(3000, 1)}, {"NIGHT.WM", music60_song(2000, 2)}};
  t.write_file("bgm.dat", with_archive(l));
  const ProcessResult r = t.tavik({"bgm.dat", "2"});
  EXPECT_EQ(r.code, 0) << r.err;
  // The transfer line names the entry and its 2000 bytes, not bgm.dat. The other entry has 3000
  // bytes, so picking the wrong one would show in the name, the size and the dump.
  EXPECT_EQ(r.out, banner() + archive_line() + found_lines("MUSIC.COM(INT60H)") + "\n" +
                       transfer_line("NIGHT.WM", 2000));
  EXPECT_EQ(box_driver_calls(t),
            (std::vector<DriverCall>{{0x60, 0x0080}, {0x60, 0x0000}, {0x60, 0x0100}}));
  EXPECT_EQ(box_dump(t, "music60"), l.entries[1].data);
}

TEST(MusicPlay, FlkSongOnIntSixtyEight) {
  Tools t;
  ASSERT_EQ(t.box({"load", "music68"}).code, 0);
  const std::vector<MusicArchiveEntry> entries = {{"TITLE.MLO", tune_filler(1000, 1)},
                                                  {"ENDING.MLO", tune_filler(777, 2)}};
  t.write_file("music.flk", flk_archive(entries));
  const ProcessResult r = t.tavik({"music.flk", "2"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, banner() + archive_line() + found_lines("MUSIC.COM(INT68H)") + "\n" +
                       transfer_line("ENDING.MLO", 777));
  // Two calls are enough here, AX=0002h and then AX=0001h, where INT 60h takes three.
  EXPECT_EQ(box_driver_calls(t), (std::vector<DriverCall>{{0x68, 0x0002}, {0x68, 0x0001}}));
  EXPECT_EQ(box_dump(t, "music68"), entries[1].data);
}

TEST(MusicPlay, MdbSongOnIntSeventy) {
  Tools t;
  ASSERT_EQ(t.box({"load", "music70"}).code, 0);
  const auto song = tune_filler(5000, 3);
  t.write_file("town.mdb", song);
  // A plain song needs no entry number, and the expected text has no archive line.
  const ProcessResult r = t.tavik({"town.mdb"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out,
            banner() + found_lines("MUSIC.COM(INT70H)") + "\n" + transfer_line("town.mdb", 5000));
  EXPECT_EQ(box_driver_calls(t), (std::vector<DriverCall>{{0x70, 0x0100}, {0x70, 0x0A00}}));
  EXPECT_EQ(box_dump(t, "music70"), song);
}

}  // namespace
}  // namespace tavik::test
