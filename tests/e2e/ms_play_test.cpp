// MS, NAX, MINT and HMM songs and the data.pac archive through the built programs.
#include <gtest/gtest.h>

#include "tests/builders/ms_nax.h"
#include "tests/e2e/fmp3_e2e_util.h"

namespace tavik::test::fmp3 {
namespace {

TEST(MsPlay, PackedMsSong) {
  Tools t;
  box_setup(t, "65520", {"ms"});
  const auto song = ms_song_for_packing(7000, 1);
  const auto image = ms_packed(song);
  t.write_file("song.ms", image);
  const ProcessResult r = t.tavik({"song.ms"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, banner() + found_lines("MS.COM") + buffer_line() + "\n" +
                       transfer_line("song.ms", image.size()));
  EXPECT_EQ(box_driver_calls(t), (std::vector<DriverCall>{{0x7F, 0x0000}, {0x7F, 0x0100}}));
  EXPECT_EQ(box_dump(t, "ms"), song);
}

TEST(MsPlay, PackedMintEntryOfDataPac) {
  Tools t;
  box_setup(t, "65520", {"mint"});
  const auto song = mint_song(5000, 2);
  const std::vector<DataPacEntry> entries = {{"OP.O86", nax_song(300, 3)},
                                             {"BGM02.INT", data_pac_packed(song)}};
  t.write_file("data.pac", data_pac(entries));
  // "2" selects entries[1]. The size printed below is that of the packed entry, not of the
  // 5000-byte song it was made from.
  const ProcessResult r = t.tavik({"data.pac", "2"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, banner() + archive_line() + found_lines("MINT.COM") + buffer_line() + "\n" +
                       transfer_line("BGM02.INT", entries[1].bytes.size()));
  EXPECT_EQ(box_driver_calls(t),
            (std::vector<DriverCall>{{0x60, 0x0200}, {0x60, 0x0A00}, {0x60, 0x0100}}));
  EXPECT_EQ(box_dump(t, "mint"), song);
}

TEST(MsPlay, NaxWithItsOwnBuffer) {
  Tools t;
  box_setup(t, "4096", {"nax", "--own-buffer"});
  const auto song = nax_song(3000, 4);
  t.write_file("song.nax", song);
  const ProcessResult r = t.tavik({"song.nax"});
  EXPECT_EQ(r.code, 0) << r.err;
  // The run still exits with 0 and prints its transfer line; the red line then asks the user to
  // turn off the driver's own buffer option.
  EXPECT_EQ(r.out, banner() + found_lines("NAX.COM") + buffer_line() + "\n" +
                       transfer_line("song.nax", song.size()) +
                       red("nax/mint側のバッファオプションを解除してください"));
  // The MINT test ends with a third call, AX=0100h; with the driver's own buffer in use that call
  // is not made.
  EXPECT_EQ(box_driver_calls(t), (std::vector<DriverCall>{{0x60, 0x0200}, {0x60, 0x0A00}}));
  auto buffer = box_dump(t, "taviksp");
  // The dump is the whole 4096-byte buffer, so it is cut to the song's length before the
  // comparison; what lies behind the song is not checked.
  ASSERT_EQ(buffer.size(), 4096u);
  buffer.resize(song.size());
  EXPECT_EQ(buffer, song);
}

TEST(MsPlay, HmmSong) {
  Tools t;
  // The empty size goes with an expected output that has no buffer line.
  box_setup(t, "", {"hmm"});
  const auto song = hmm_song(6000, 5);
  t.write_file("x.hmm", song);
  const ProcessResult r = t.tavik({"x.hmm"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, banner() + found_lines("HMM.COM") + "\n" + transfer_line("x.hmm", song.size()));
  EXPECT_EQ(box_driver_calls(t),
            (std::vector<DriverCall>{{0x62, 0x0000}, {0x62, 0x0200}, {0x62, 0x0100}}));
  EXPECT_EQ(box_dump(t, "hmm"), song);
}

}  // namespace
}  // namespace tavik::test::fmp3
