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
  struct Case {
    std::string number;
    int code;
    std::string out;
  };
  const Case cases[] = {
      {"1", 0, archive_line() + pmd_lines() + "\n" + transfer_line("BATTLE.M", battle.size())},
      {"2", 0, archive_line() + pmd_lines() + "\n" + transfer_line("NIGHT.M", night.size())},
      {"3", 1, archive_line() + unsupported_entry_line("SE.DAT")},
      {"4", 0,
       archive_line() + mmd_lines() + "\n" + transfer_line("TITLE.MD", title.size()) +
           mmd_title("From dat")},
      {"5", 5, archive_line() + range_line(1, 4)},
      {"0", 5, archive_line() + range_line(1, 4)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    World w;
    w.load("mmd");
    w.load("pmd");
    w.write_file("bgm0d.dat", file);
    const RunResult r = w.tavik({"bgm0d.dat", c.number});
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.out, banner() + c.out);
    if (c.number == "1") {
      EXPECT_EQ(w.record("pmd").song, battle);
    }
    if (c.number == "2") {
      EXPECT_EQ(w.record("pmd").song, night);
    }
    if (c.number == "4") expect_mmd_holds(w, title);
  }
}

}  // namespace
}  // namespace tavik::test
