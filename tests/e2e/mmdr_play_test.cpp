// MMDR.COM songs and the MUS archive through the built programs.
#include <gtest/gtest.h>

#include "tests/builders/lz_pack.h"
#include "tests/builders/mmdr.h"
#include "tests/builders/pmd.h"
#include "tests/support/box_expect.h"
#include "tests/unit/play6_test_util.h"

namespace tavik::test {
namespace {

using namespace p6;

// The buffer the service gave on its last AX=0100h call of the run.
int service_segment(Tools& t) {
  // -1 stands when the run made no AX=0100h call, so a later comparison with DX fails instead of
  // matching segment 0.
  int seg = -1;
  for (const auto& c : box_calls_on(t, 0x78))
    if (c.at("in").at("ax").get<int>() == 0x0100) seg = c.at("out").at("ds").get<int>();
  return seg;
}

TEST(MmdrPlay, V11SongWhenTheDriverIsSlowToBeReady) {
  Tools t;
  box_load(t, {"mmdr", "--version", "1.1", "--answer", "0"});
  ASSERT_EQ(t.taviksp({"65520"}).code, 0);
  const MmdrSong song = mmdr_song(11, 800, 9);
  t.write_file("SONG.MDR", song.file);
  const ProcessResult r = t.tavik({"SONG.MDR"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, banner() + found_lines("MMDR.COM(v1.1)") + buffer_line() + "\n" +
                       transfer_line("song.mdr", song.file.size()));
  // Three readiness calls, the stop walk's three, then the start at the buffer.
  const std::vector<nlohmann::json> calls = box_calls_on(t, 0x7E);
  // AX, DX and SI are read from the same seven calls, so equal positions belong together: the
  // second call is AX=0000h with DX=0, the third AX=0000h with DX=1.
  EXPECT_EQ(box_in(calls, "ax"),
            (std::vector<int>{0x0004, 0x0000, 0x0000, 0x0000, 0x0000, 0x0003, 0x0002}));
  // The last DX is the segment the buffer service returned; with SI=0 it tells the driver where
  // the song starts.
  EXPECT_EQ(box_in(calls, "dx"), (std::vector<int>{0, 0, 1, 0, 1, 1, service_segment(t)}));
  EXPECT_EQ(box_in(calls, "si").back(), 0);
  // The transfer line counts the bytes of the packed file, while the driver must end up holding
  // the unpacked song.
  EXPECT_EQ(box_dump(t, "mmdr"), song.unpacked);
}

TEST(MmdrPlay, MusArchiveEntriesOfEachKind) {
  Tools t;
  box_load(t, {"pmd"});
  box_load(t, {"mmdr"});
  ASSERT_EQ(t.taviksp({"65520"}).code, 0);
  const std::vector<uint8_t> pmd = pmd_song(400, 4);
  const MmdrSong mmdr = mmdr_mus_entry(600, 5);
  // Entry numbers on the command line count from 1, so "1" plays songs[0]. The three entries are
  // an LZ-packed PMD song, an MMDR song and three bytes that are not played.
  const std::vector<MusSong> songs = {
      {"OPENING", "FM", lz_pack(6, pmd)}, {"FIELD", "MD", mmdr.file}, {"SE", "DAT", {1, 2, 3}}};
  t.write_file("GAME.MUS", mus_archive(songs).file);

  ProcessResult r = t.tavik({"GAME.MUS", "1"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, banner() + archive_line() + pmd_lines() + "\n" +
                       transfer_line("OPENING.FM", songs[0].data.size()));
  EXPECT_EQ(box_dump(t, "pmd"), pmd);

  r = t.tavik({"GAME.MUS", "2"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, banner() + archive_line() + found_lines("MMDR.COM(v1.2)") + buffer_line() +
                       "\n" + transfer_line("FIELD.MD", mmdr.file.size()));
  // The call list covers the last run only, so nothing from the first entry shows here. A driver
  // that is ready at once gets four calls, against seven in the v1.1 test.
  EXPECT_EQ(box_in(box_calls_on(t, 0x7E), "ax"),
            (std::vector<int>{0x0004, 0x0000, 0x0003, 0x0002}));
  EXPECT_EQ(box_dump(t, "mmdr"), mmdr.unpacked);

  r = t.tavik({"GAME.MUS", "3"});
  EXPECT_EQ(r.code, 99);
  // Output ends after the archive line: no driver is reported and nothing is transferred, though
  // both drivers are still resident.
  EXPECT_EQ(r.out, banner() + archive_line());
}

}  // namespace
}  // namespace tavik::test
