// FMX.COM songs through the built programs.
#include <gtest/gtest.h>

#include "tests/builders/play5_fmx.h"
#include "tests/support/box_expect.h"
#include "tests/unit/music_test_util.h"

namespace tavik::test {
namespace {

using namespace music;

TEST(FmxPlay, PackedSgsEntryWithTitles) {
  Tools t;
  ASSERT_EQ(t.box({"load", "fmx"}).code, 0);
  FmxSongLayout l;
  l.titles = {"Opening", "Composer X", "Arranger Y"};
  l.size = 4000;
  const auto song = fmx_song(l);
  const std::vector<SgsEntry> entries = {{"SE01", tune_filler(300, 1)},
                                         {"BGM01", fmx_packed(song)}};
  t.write_file("SGS.D", sgs_archive(entries));
  const ProcessResult r = t.tavik({"SGS.D", "2"});
  EXPECT_EQ(r.code, 0) << r.err;
  // The size shown is that of the packed entry, though the driver ends up with the unpacked song.
  EXPECT_EQ(r.out, banner() + archive_line() + found_lines("FMX.COM") + "\n" +
                       transfer_line("BGM01", entries[1].data.size()) + "\n" +
                       cyan("Title    : Opening") + cyan("Composer : Composer X") +
                       cyan("Arranger : Arranger Y"));
  EXPECT_EQ(box_driver_calls(t),
            (std::vector<DriverCall>{
                {0x60, 0x0600}, {0x60, 0x0100}, {0x60, 0x0F00}, {0x60, 0x0000}, {0x60, 0x0600}}));
  EXPECT_EQ(box_dump(t, "fmx"), song);
}

TEST(FmxPlay, SoundEffectsLoadNothing) {
  Tools t;
  ASSERT_EQ(t.box({"load", "fmx"}).code, 0);
  t.write_file("se.fmx", tune_with_head({0xE0, 0x01}, 500, 2));
  const ProcessResult r = t.tavik({"se.fmx"});
  EXPECT_EQ(r.code, 8) << r.err;
  EXPECT_EQ(r.out,
            banner() + found_lines("FMX.COM") + "\n" + red("se.fmx は FMX.COM の効果音データです"));
  // The refusal must come before the first driver call; idle with 0 bytes confirms that nothing
  // was handed over.
  EXPECT_TRUE(box_driver_calls(t).empty());
  const auto fmx = box_status(t).at("residents").at(0);
  EXPECT_EQ(fmx.at("state"), "idle");
  EXPECT_EQ(fmx.at("bytes"), 0);
}

}  // namespace
}  // namespace tavik::test
