// The "0d" .dat archive (row 39): the index at the end of the file, stored XOR 99h; entries
// go to PMD ("N" or "B" with ".M"), MMD (".M") or the not-supported message.
#include <gtest/gtest.h>

#include "tests/builders/disk_archives.h"
#include "tests/builders/mmd.h"
#include "tests/builders/pmd.h"
#include "tests/support/world.h"
#include "tests/unit/mmd_test_util.h"

namespace tavik::test {
namespace {

// Five records close four entries: songs 1 to 4. The last entry's end is the closing
// record, whose last two bytes are the index size word, so only its low 16 bits are the
// entry's end.
TEST(Dat0dArchive, EntriesGoByTheirNames) {
  const auto battle = pmd_song(420, 1);
  const auto night = pmd_song(380, 2);
  const auto title = mmd_song("From dat", 640, 3);
  const auto file = dat0d_archive({{"BATTLE.M", battle},
                                   {"NIGHT.M", night},
                                   {"SE.DAT", std::vector<uint8_t>(90, 0x41)},
                                   {"TITLE.MD", title}});
  const EntryCase cases[] = {
      {"1", 0, archive_line() + pmd_lines() + "\n" + transfer_line("BATTLE.M", battle.size()),
       "pmd", battle, nullptr},
      {"2", 0, archive_line() + pmd_lines() + "\n" + transfer_line("NIGHT.M", night.size()), "pmd",
       night, nullptr},
      {"3", 1, archive_line() + unsupported_entry_line("SE.DAT"), "", {}, nullptr},
      {"4", 0,
       archive_line() + mmd_lines() + "\n" + transfer_line("TITLE.MD", title.size()) +
           mmd_title("From dat"),
       "mmd", title, nullptr},
      {"5", 5, archive_line() + range_line(1, 4), "", {}, nullptr},
      {"0", 5, archive_line() + range_line(1, 4), "", {}, nullptr},
  };
  for (const EntryCase& c : cases) expect_entry({{"bgm0d.dat", file}}, c);
}

// An index size larger than the file (or below the bias of 16) leaves no index.
TEST(Dat0dArchive, IndexThatCannotBeThereHoldsNoSongs) {
  auto file = dat0d_archive({{"TITLE.MD", mmd_song("One", 400, 1)}});
  for (uint16_t stored : {uint16_t{0xFFFF}, uint16_t{0x000F}}) {
    SCOPED_TRACE(stored);
    file[file.size() - 2] = static_cast<uint8_t>(stored);
    file[file.size() - 1] = static_cast<uint8_t>(stored >> 8);
    World w{"mmd"};
    const RunResult r = w.play("bgm0d.dat", file, {"1"});
    EXPECT_EQ(r.code, 5);
    EXPECT_EQ(r.out, banner() + archive_line() + range_line(1, 0));
  }
}

}  // namespace
}  // namespace tavik::test
