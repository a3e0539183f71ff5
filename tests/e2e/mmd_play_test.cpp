// MMD.COM songs and archives through the built programs: what the player prints and ends
// with, the calls `tavikbox calls --json` lists, and the song `tavikbox dump` writes.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/builders/disk_archives.h"
#include "tests/builders/mmd.h"
#include "tests/support/tools.h"
#include "tests/unit/mmd_test_util.h"

namespace tavik::test {
namespace {

// AX of each call of the last run on INT 61h.
std::vector<int> mmd_calls(Tools& t) {
  // Asks a separate `tavikbox` process, so it must come after the player's run and before another
  // one replaces the list.
  const ProcessResult r = t.box({"calls", "--json"});
  EXPECT_EQ(r.code, 0) << r.err;
  std::vector<int> out;
  // Keeps the order of the calls and the whole AX; calls on other interrupts drop out.
  for (const auto& c : nlohmann::json::parse(r.out))
    if (c.at("int").get<int>() == 0x61) out.push_back(c.at("in").at("ax").get<int>());
  return out;
}

std::vector<uint8_t> mmd_dump(Tools& t) {
  // The song goes through a file in the tools' working directory, and each dump replaces the one
  // before.
  const ProcessResult r = t.box({"dump", "mmd", "dumped.bin"});
  EXPECT_EQ(r.code, 0) << r.err;
  return t.read_file("dumped.bin");
}

TEST(MmdPlay, PlainSongWithItsTitle) {
  Tools t;
  ASSERT_EQ(t.box({"load", "mmd"}).code, 0);
  const auto song = mmd_song("Overture", 2000, 21);
  t.write_file("song.mmd", song);
  const ProcessResult r = t.tavik({"song.mmd"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, banner() + mmd_lines() + "\n" + transfer_line("song.mmd", song.size()) +
                       mmd_title("Overture"));
  // Read before the dump, while the player's run is still the last one.
  EXPECT_EQ(mmd_calls(t), kMmdCopyCalls);
  EXPECT_EQ(mmd_dump(t), song);
}

TEST(MmdPlay, OlderDriverIsRefused) {
  Tools t;
  ASSERT_EQ(t.box({"load", "mmd", "--old"}).code, 0);
  t.write_file("song.mmd", mmd_song("Old"));
  const ProcessResult r = t.tavik({"song.mmd"});
  EXPECT_EQ(r.code, 11) << r.err;
  EXPECT_EQ(r.out, banner() + data_line("MMD.COM") + red("最新版の MMD.COM をご用意ください"));
  // The player turns the old driver down without a single INT 61h call.
  EXPECT_TRUE(mmd_calls(t).empty());
}

TEST(MmdPlay, LastSongOfThe13SongArchive) {
  std::vector<std::vector<uint8_t>> songs;
  // Title and seed differ for each song, 31 for the first up to 43 for the last, so picking a
  // wrong one would show in both the title and the dump.
  for (int k = 1; k <= 13; ++k)
    songs.push_back(mmd_song("Track " + std::to_string(k), 500, static_cast<uint32_t>(30 + k)));
  const MmdArchive a = mmd_13_archive(songs);
  Tools t;
  ASSERT_EQ(t.box({"load", "mmd"}).code, 0);
  t.write_file("mmdsong.bin", a.file);
  const ProcessResult r = t.tavik({"mmdsong.bin", "13"});
  EXPECT_EQ(r.code, 0) << r.err;
  // The transferred size is that of the song as stored: what remains of the archive after its
  // first D43Dh bytes. It is not the unpacked size.
  EXPECT_EQ(r.out, banner() + archive_line() + mmd_lines() + "\n" +
                       transfer_line("mmdsong.bin", a.file.size() - 0xD43D) +
                       mmd_title("Track 13"));
  EXPECT_EQ(mmd_calls(t), kMmdCopyCalls);
  // Songs are numbered from 1 on the command line and from 0 here, so song 13 is index 12. The
  // driver must hold the unpacked form.
  EXPECT_EQ(mmd_dump(t), a.unpacked[12]);
}

TEST(MmdPlay, DiskCatalogueEntryFromItsLibrary) {
  const auto song = mmd_song("Library", 1200, 40);
  const DiskArchive disk =
      disk_archive({{"OPENING", disk_mmd_entry(song)}, {"END", std::vector<uint8_t>(40, 0x41)}});
  Tools t;
  ASSERT_EQ(t.box({"load", "mmd"}).code, 0);
  t.write_file("disk_a.cat", disk.cat);
  t.write_file("disk_a.lib", disk.lib);
  const ProcessResult r = t.tavik({"disk_a.cat", "1"});
  EXPECT_EQ(r.code, 0) << r.err;
  // The name comes from the catalogue entry, not from disk_a.cat, and the size is that of the
  // entry as stored in the library. The dump below must still equal the bare song.
  EXPECT_EQ(r.out, banner() + archive_line() + mmd_lines() + "\n" +
                       transfer_line("OPENING", disk_mmd_entry(song).size()) +
                       mmd_title("Library"));
  EXPECT_EQ(mmd_calls(t), kMmdCopyCalls);
  EXPECT_EQ(mmd_dump(t), song);
}

TEST(MmdPlay, DlbSongInvertedBack) {
  const auto song = mmd_song("Turned", 900, 41);
  Tools t;
  ASSERT_EQ(t.box({"load", "mmd"}).code, 0);
  // The archive stores the song inverted, so the dump matches only if the player turned it back
  // before the driver got it.
  t.write_file("music.dlb", inverted_dlb_archive({{"SONG.MMD", song}}));
  const ProcessResult r = t.tavik({"music.dlb", "1"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, banner() + archive_line() + mmd_lines() + "\n" +
                       transfer_line("SONG.MMD", song.size()) + mmd_title("Turned"));
  // Spelled out for this kind of archive: 0600h is called both before and after 0100h, and 0000h
  // comes last.
  EXPECT_EQ(mmd_calls(t), (std::vector<int>{0x0600, 0x0100, 0x0600, 0x0000}));
  EXPECT_EQ(mmd_dump(t), song);
}

}  // namespace
}  // namespace tavik::test
