// The DLB archive (row 40): index and data stored inverted. ".MMD" entries go to MMD, other
// ".M" entries to PMD; only a file named with ".dlb" has its song inverted back after the
// copy.
#include <gtest/gtest.h>

#include "tests/builders/disk_archives.h"
#include "tests/builders/mmd.h"
#include "tests/builders/pmd.h"
#include "tests/support/world.h"
#include "tests/unit/mmd_test_util.h"

namespace tavik::test {
namespace {

// Three entries and the closing record make L = 80: songs 1 to 3.
TEST(DlbInvertedArchive, EntriesGoByTheirNames) {
  const auto title = mmd_song("From DLB", 600, 5);
  PmdSongLayout layout;
  layout.memos = pmd_memos("", {"DLB PMD"});
  const auto battle = pmd_song(layout);
  const auto file = inverted_dlb_archive(
      {{"TITLE.MMD", title}, {"BATTLE.M", battle}, {"VOICE.PCM", std::vector<uint8_t>(70, 1)}});
  // The buffer, the stop, the buffer again for the inversion, the start.
  const auto inverted_back = [](World& w) {
    EXPECT_EQ(ax_of(calls_on(w.machine, 0x61)), (std::vector<int>{0x0600, 0x0100, 0x0600, 0x0000}));
  };
  const EntryCase cases[] = {
      {"1", 0,
       archive_line() + mmd_lines() + "\n" + transfer_line("TITLE.MMD", title.size()) +
           mmd_title("From DLB"),
       "mmd", title, inverted_back},
      {"2", 0,
       archive_line() + pmd_lines() + "\n" + transfer_line("BATTLE.M", battle.size()) +
           memo_block({"DLB PMD"}),
       "pmd", battle, nullptr},
      {"3", 1, archive_line() + unsupported_entry_line("VOICE.PCM"), "", {}, nullptr},
      {"4", 5, archive_line() + range_line(1, 3), "", {}, nullptr},
  };
  for (const EntryCase& c : cases) expect_entry({{"music.dlb", file}}, c);
}

// Without ".dlb" in its name the archive is still taken, but the song stays as stored.
TEST(DlbInvertedArchive, OtherNameKeepsTheSongInverted) {
  // Kind B5h reads as "J" once inverted, so the stored song shows no title.
  MmdSongLayout layout;
  layout.kind = 0xB5;
  layout.title = "Unseen";
  const auto title = mmd_song(layout);
  const auto file = inverted_dlb_archive({{"TITLE.MMD", title}});
  World w{"mmd"};
  const RunResult r = w.play("music.arc", file, {"1"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, banner() + archive_line() + mmd_lines() + "\n" +
                       transfer_line("music.arc", title.size()));
  EXPECT_EQ(ax_of(calls_on(w.machine, 0x61)), kMmdCopyCalls);
  expect_mmd_holds(w, inverted(title));
}

// An index length larger than the file holds no songs.
TEST(DlbInvertedArchive, IndexLongerThanTheFileHoldsNoSongs) {
  auto file = inverted_dlb_archive({{"TITLE.MMD", mmd_song("One", 400, 1)}});
  file[12] = static_cast<uint8_t>(~0xF0);  // L = FFF0h, stored inverted
  file[13] = static_cast<uint8_t>(~0xFF);
  World w{"mmd"};
  const RunResult r = w.play("music.dlb", file, {"1"});
  EXPECT_EQ(r.code, 5);
  EXPECT_EQ(r.out, banner() + archive_line() + range_line(1, 0));
  EXPECT_TRUE(calls_on(w.machine, 0x61).empty());
}

}  // namespace
}  // namespace tavik::test
