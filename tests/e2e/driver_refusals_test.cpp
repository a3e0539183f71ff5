// Songs the drivers refuse or take in a way of their own, through the built programs (the
// simple songs are the rows of tests/e2e/simple_songs_test.cpp).
#include <gtest/gtest.h>

#include "tests/builders/fmp3.h"
#include "tests/builders/lz_pack.h"
#include "tests/builders/mmd.h"
#include "tests/builders/mmdr.h"
#include "tests/builders/ms_nax.h"
#include "tests/builders/play5_fmx.h"
#include "tests/builders/play6.h"
#include "tests/builders/pmd.h"
#include "tests/support/box_expect.h"
#include "tests/support/driver_lines.h"

namespace tavik::test {
namespace {

TEST(FmxPlay, SoundEffectsLoadNothing) {
  Tools t;
  box_setup(t, "", {"fmx"});
  const ProcessResult r = t.play("se.fmx", tune_with_head({0xE0, 0x01}, 500, 2));
  EXPECT_EQ(r.code, 8) << r.err;
  EXPECT_EQ(r.out,
            banner() + found_lines("FMX.COM") + "\n" + red("se.fmx は FMX.COM の効果音データです"));
  EXPECT_TRUE(box_driver_calls(t).empty());
  const auto fmx = box_status(t).at("residents").at(0);
  EXPECT_EQ(fmx.at("state"), "idle");
  EXPECT_EQ(fmx.at("bytes"), 0);
}

TEST(MmdPlay, OlderDriverIsRefused) {
  Tools t;
  box_setup(t, "", {"mmd", "--old"});
  const ProcessResult r = t.play("song.mmd", mmd_song("Old"));
  EXPECT_EQ(r.code, 11) << r.err;
  EXPECT_EQ(r.out, banner() + data_line("MMD.COM") + red("最新版の MMD.COM をご用意ください"));
  EXPECT_TRUE(box_calls_on(t, 0x61).empty());
}

TEST(Fmp3Play, AllbgmDataFileMissing) {
  Tools t;
  box_setup(t, "65520", {"fmp3"});
  const ProcessResult r =
      t.play("allbgm.hed", allbgm_pair({{"A", fmp3_plain_song(100)}}).index, {"1"});
  EXPECT_EQ(r.code, 6) << r.err;
  EXPECT_EQ(r.out, banner() + archive_line() + red("データファイル allbgm.dat が見つかりません"));
}

// A MUS entry of no known kind: the archive line, then the end without a message.
TEST(MusPlay, EntryOfNoKnownKind) {
  Tools t;
  box_load(t, {"pmd"});
  box_setup(t, "65520", {"mmdr"});
  const std::vector<MusSong> songs = {{"OPENING", "FM", lz_pack(6, pmd_song(400, 4))},
                                      {"FIELD", "MD", mmdr_mus_entry(600, 5).file},
                                      {"SE", "DAT", {1, 2, 3}}};
  const ProcessResult r = t.play("GAME.MUS", mus_archive(songs).file, {"3"});
  EXPECT_EQ(r.code, 99);
  EXPECT_EQ(r.out, banner() + archive_line());
}

// NAX loaded with its own buffer option: the song is copied into taviksp's buffer all the
// same, the driver is not started, and the user is told to load it without the option.
TEST(MsPlay, NaxWithItsOwnBuffer) {
  Tools t;
  box_setup(t, "4096", {"nax", "--own-buffer"});
  const auto song = nax_song(3000, 4);
  const ProcessResult r = t.play("song.nax", song);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, banner() + found_lines("NAX.COM") + buffer_line() + "\n" +
                       transfer_line("song.nax", song.size()) +
                       red("nax/mint側のバッファオプションを解除してください"));
  EXPECT_EQ(box_driver_calls(t), (std::vector<DriverCall>{{0x60, 0x0200}, {0x60, 0x0A00}}));
  auto buffer = box_dump(t, "taviksp");
  ASSERT_EQ(buffer.size(), 4096u);
  buffer.resize(song.size());
  EXPECT_EQ(buffer, song);
}

// FPLAY keeps the data it was told of while another driver plays.
TEST(Play6Play, FplayDataStaysWhenMbmusPlays) {
  Tools t;
  box_load(t, {"fplay"});
  box_load(t, {"mbmus", "--at", "3"});
  const std::vector<uint8_t> fplay = fplay_song(1200);
  t.write_file("OPENING.SQ", fplay);
  t.write_file("BATTLE.MSB", mbmus_song(1300));
  ASSERT_EQ(t.tavik({"OPENING.SQ"}).code, 0);
  ASSERT_EQ(t.tavik({"BATTLE.MSB"}).code, 0);
  EXPECT_EQ(box_dump(t, "fplay"), fplay);
}

}  // namespace
}  // namespace tavik::test
