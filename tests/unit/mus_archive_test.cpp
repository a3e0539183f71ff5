// The MUS archive (row 6): the count word, the directory scrambled at the end of the file,
// the entry name, ".FM" entries into PMD's buffer, ".MD" entries to MMDR v1.2, and the
// entries of no known kind.
#include <gtest/gtest.h>

#include "player/handlers/mmdr.h"
#include "tests/builders/bytes.h"
#include "tests/builders/lz_pack.h"
#include "tests/builders/mmdr.h"
#include "tests/builders/pmd.h"
#include "tests/unit/play6_test_util.h"

namespace tavik::test {
namespace {

using namespace p6;

// Builds one three-song archive and plays, refuses or names its entries through the player and
// mus_entry_name. The song number picks a directory record, and the extension in it decides the
// path: song 1 (MD) goes to MMDR, song 2 (FM) to PMD, and song 3 (DAT) to neither. The members are
// initialised in the order they are declared, so the two songs must stay above the list that
// copies them, and the list above the archive.
struct Fixture {
  std::vector<uint8_t> pmd = pmd_song(300, 5);
  MmdrSong mmdr = mmdr_mus_entry(350, 6);
  std::vector<MusSong> songs = {
      {"TITLE", "MD", mmdr.file},
      {"ABCDEFGH", "FM", lz_pack(6, pmd)},
      {"SE", "DAT", {0x01, 0x02, 0x03, 0x04}},
  };
  MusArchive archive = mus_archive(songs);
};

// Two songs: the count word is 3F77h, and song 2's record is the last 24 bytes.
TEST(MusArchive, FmEntryIsUnpackedIntoPmdsBuffer) {
  Fixture f;
  const MusArchive two = mus_archive({f.songs[0], f.songs[1]});
  // The word is 3F75h plus the number of songs, here 3F75h + 2.
  ASSERT_EQ(get16(two.file, 16), 0x3F77);
  World w{"pmd"};
  const RunResult r = w.play("sound.mus", two.file, {"2"});
  EXPECT_EQ(r.code, 0);
  // The transfer line counts the packed bytes of the entry, while the driver ends up holding the
  // unpacked song.
  EXPECT_EQ(r.out, banner() + archive_line() + pmd_lines() + "\n" +
                       transfer_line("ABCDEFGH.FM", f.songs[1].data.size()));
  EXPECT_EQ(ah_of(calls_on(w.machine, 0x60)), pmd_played_calls(1));
  const ResidentRecord& rec = w.record("pmd");
  EXPECT_EQ(rec.state, "playing");
  EXPECT_EQ(rec.song, f.pmd);
}

TEST(MusArchive, MdEntryTakesTheV12Path) {
  Fixture f;
  World w{"mmdr", taviksp_buffer()};
  const RunResult r = w.play("sound.mus", f.archive.file, {"1"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, banner() + archive_line() + found_lines("MMDR.COM(v1.2)") + buffer_line() +
                       "\n" + transfer_line("TITLE.MD", f.mmdr.file.size()));
  // 0000h and 0003h come with the unpack; a v1.2 song started without one gets 0004h and 0002h
  // alone.
  EXPECT_EQ(ax_of(calls_on(w.machine, 0x7E)), (std::vector<int>{0x0004, 0x0000, 0x0003, 0x0002}));
  EXPECT_EQ(w.record("mmdr").song, f.mmdr.unpacked);
}

TEST(MusArchive, Failures) {
  struct Case {
    std::string what;
    std::vector<std::string> args;
    std::string load;  // the driver resident, if any
    int code;
    std::string after_banner;
  };
  // The song number is checked first, then the entry's kind, then its driver and last the buffer,
  // so each case passes the checks before the one it fails.
  const Case cases[] = {
      {"no song number", {"sound.mus"}, "pmd", 5, archive_line() + range_line(1, 3)},
      {"past the last song", {"sound.mus", "4"}, "pmd", 5, archive_line() + range_line(1, 3)},
      {"entry of no known kind", {"sound.mus", "3"}, "pmd", 99, archive_line()},
      {".FM entry without PMD",
       {"sound.mus", "2"},
       "",
       2,
       archive_line() + data_line("PMD.COM") + missing_line("PMD.COM")},
      {".MD entry with MMDR v1.1",
       {"sound.mus", "1"},
       "mmdr11",
       2,
       archive_line() + missing_lines("MMDR.COM(v1.2)")},
      {".MD entry without the buffer service",
       {"sound.mus", "1"},
       "mmdr",
       3,
       archive_line() + found_lines("MMDR.COM(v1.2)") + need_buffer_line()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    World w;
    // "mmdr11" is a key of this table, not a driver name: it loads mmdr as version 1.1. The buffer
    // is installed as well, so the version is the one thing that does not fit.
    if (c.load == "mmdr11") {
      w.load("mmdr", {{"version", "1.1"}});
      ASSERT_EQ(w.taviksp({"65520"}).code, 0);
    } else if (!c.load.empty()) {
      w.load(c.load);
    }
    w.write_file("sound.mus", f.archive.file);
    const RunResult r = w.tavik(c.args);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.out, banner() + c.after_banner);
  }
}

// A count of zero songs refuses every number; a directory that would begin before the
// file does is not read.
TEST(MusArchive, CountWordOutOfTheFile) {
  Fixture f;
  struct Case {
    uint16_t stored;
    int code;
    std::string after_banner;
  };
  // 3F75h gives 0 songs, hence the empty range 1 to 0. Adding 2000 asks for 2000 records of 24
  // bytes, 48,000 bytes, more than this small file has. 3F74h is one below zero, which is 65,535
  // in 16 bits.
  const Case cases[] = {
      {0x3F75, 5, archive_line() + range_line(1, 0)},
      {static_cast<uint16_t>(0x3F75 + 2000), 1, archive_line() + unsupported_line("sound.mus")},
      {0x3F74, 1, archive_line() + unsupported_line("sound.mus")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    World w{"pmd"};
    // Song 2 is a playable FM entry and PMD is resident, so the changed count word alone causes
    // the refusal.
    const RunResult r = w.play("sound.mus", mus_archive(f.songs, c.stored).file, {"2"});
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.out, banner() + c.after_banner);
    EXPECT_TRUE(calls_on(w.machine, 0x60).empty());
  }
}

TEST(MusArchive, EntryName) {
  struct Case {
    std::string record;  // base (8) and extension (3)
    std::string name;
  };
  // Base and extension are each cut at their first space or zero byte, so "A B" gives "A" and "M
  // D" gives "M"; an empty base still leaves the dot and extension. The record with a zero byte
  // needs its explicit length of 11, or the string would end after "AB".
  const Case cases[] = {
      {"ABCDEFGHFM ", "ABCDEFGH.FM"}, {"SE      DAT", "SE.DAT"},
      {"A B     M D", "A.M"},         {std::string("AB\0CD   MD ", 11), "AB.MD"},
      {"        FM ", ".FM"},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> record(c.record.begin(), c.record.end());
    EXPECT_EQ(mus_entry_name(record), c.name) << c.record;
  }
}

}  // namespace
}  // namespace tavik::test
