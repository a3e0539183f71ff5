// FMP3 and FMP2 songs, the bgm archive and the allbgm index through the built programs.
#include <gtest/gtest.h>

#include "tests/builders/fmp3.h"
#include "tests/e2e/fmp3_e2e_util.h"

namespace tavik::test::fmp3 {
namespace {

const std::vector<DriverCall> kStopAndStart = {{0xD2, 0x0000}, {0xD2, 0x0001}};

std::string own_name_lines() {
  return data_line("FMP3.COM") +
         resident_line(kFmp3OwnName);
}

TEST(Fmp3Play, TreeCodedSongIsDecoded) {
  Tools t;
  box_setup(t, "65520", {"fmp3"});
  const auto song = fmp3_plain_song(12000, 1);
  const auto image = fmp3_tree(song);
  t.write_file("SONG.HFM", image);
  const ProcessResult r = t.tavik({"SONG.HFM"});
  EXPECT_EQ(r.code, 0) << r.err;
  // The transfer line counts the packed image as stored, while the dump below must equal the
  // decoded song.
  EXPECT_EQ(r.out, banner() + own_name_lines() + buffer_line() + "\n" +
                       transfer_line("song.hfm", image.size()));
  EXPECT_EQ(box_driver_calls(t),
            (std::vector<DriverCall>{{0xD2, 0x0000}, {0xD2, 0x0000}, {0xD2, 0x0001}}));
  EXPECT_EQ(box_dump(t, "fmp3"), song);
}

TEST(Fmp3Play, BgmArchiveSong) {
  Tools t;
  box_setup(t, "65520", {"fmp3"});
  std::array<std::vector<uint8_t>, 4> songs, packed;
  for (size_t k = 0; k < 4; ++k) {
    // Lengths run 2000, 2500, 3000 and 3500, so a neighbouring song cannot pass for number 3.
    songs[k] = fmp3_plain_song(2000 + 500 * k, static_cast<uint32_t>(10 + k));
    packed[k] = fmp3_slz1(songs[k]);
  }
  std::array<uint32_t, 4> starts{};
  t.write_file("bgm05.bgm", bgm_archive(packed, &starts));
  const ProcessResult r = t.tavik({"bgm05.bgm", "3"});
  EXPECT_EQ(r.code, 0) << r.err;
  // Song 3 is index 2, and its reported size is the distance to the next start plus 4. Choosing a
  // song that is not the last keeps starts[3] available.
  EXPECT_EQ(r.out, banner() + archive_line() + own_name_lines() + buffer_line() + "\n" +
                       transfer_line("bgm05.bgm", starts[3] - starts[2] + 4));
  EXPECT_EQ(box_driver_calls(t), kStopAndStart);
  EXPECT_EQ(box_dump(t, "fmp3"), songs[2]);
}

TEST(Fmp3Play, AllbgmLastSongThroughFmp2) {
  Tools t;
  box_setup(t, "65520", {"fmp2"});
  std::vector<AllbgmSong> songs;
  // Song k is 50 + k bytes long, so the last one, M117, gives the 167 in the transfer line and
  // sits at songs[116].
  for (int k = 1; k <= 117; ++k)
    songs.push_back({"M" + std::to_string(k), fmp3_plain_song(50 + static_cast<size_t>(k))});
  const AllbgmPair pair = allbgm_pair(songs);
  t.write_file("allbgm.hed", pair.index);
  t.write_file("allbgm.dat", pair.data);
  const ProcessResult r = t.tavik({"allbgm.hed", "117"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, banner() + archive_line() + data_line("FMP3.COM") +
                       resident_line("FMP2.COM") + buffer_line() +
                       "\n" + transfer_line("M117", 167));
  // Two stop walks (before the clear and in the copy), each reaching both catalogue
  // entries at FMP2's place.
  EXPECT_EQ(box_driver_calls(t),
            (std::vector<DriverCall>{
                {0xD2, 0x0000}, {0xD2, 0x0000}, {0xD2, 0x0000}, {0xD2, 0x0000}, {0xD2, 0x0001}}));
  EXPECT_EQ(box_dump(t, "fmp2"), songs[116].bytes);
}

TEST(Fmp3Play, AllbgmDataFileMissing) {
  Tools t;
  box_setup(t, "65520", {"fmp3"});
  // Only the index is written, so the archive is recognised before the missing data file ends the
  // run.
  t.write_file("allbgm.hed", allbgm_pair({{"A", fmp3_plain_song(100)}}).index);
  const ProcessResult r = t.tavik({"allbgm.hed", "1"});
  EXPECT_EQ(r.code, 6) << r.err;
  EXPECT_EQ(r.out, banner() + archive_line() + red("データファイル allbgm.dat が見つかりません"));
}

}  // namespace
}  // namespace tavik::test::fmp3
