// The disk catalogue (row 38): the entry is read from the library of the same name; packed
// PMD songs go to PMD, MMD-like entries and "_gs" entries to MMD, anything else down the
// chain under the entry's own name.
#include <gtest/gtest.h>

#include "tests/builders/disk_archives.h"
#include "tests/builders/mmd.h"
#include "tests/builders/music_data.h"
#include "tests/builders/pmd.h"
#include "tests/support/world.h"
#include "tests/unit/mmd_test_util.h"

namespace tavik::test {
namespace {

struct Fixture {
  std::vector<uint8_t> mmd = mmd_song("Disk title", 800, 7);
  std::vector<uint8_t> pmd_data = pmd_data_song();
  std::vector<uint8_t> gs = gs_data();
  DiskArchive disk = disk_archive({
      {"TITLE", disk_mmd_entry(mmd)},
      {"BATTLE", pmd_ffe5ff(pmd_data, true)},
      {"FIELD_gs", mmd_lz4(gs, 4, 0)},
      {"SE_DATA", std::vector<uint8_t>(120, 0x41)},
      {"LAST", disk_mmd_entry(mmd)},
  });

  // Not MMD-like (bytes 3 and 4 not 00h); "J" at byte 2, so no title is looked for.
  static std::vector<uint8_t> gs_data() {
    std::vector<uint8_t> v = music_like(500, 8);
    v[2] = 0x4A;
    v[3] = v[4] = 0x41;
    return v;
  }
  static std::vector<uint8_t> pmd_data_song() {
    PmdSongLayout layout;
    layout.memos = pmd_memos("", {"Disk PMD"});
    return pmd_song(layout);
  }
};

// Five records: songs 1 to 4 can be chosen; the entry is named by entry_name in the
// transfer line of the mode 4 unpack.
TEST(DiskCatalog, EntriesGoByTheirFirstBytesAndNames) {
  const Fixture f;
  const size_t lengths[] = {disk_mmd_entry(f.mmd).size(), pmd_ffe5ff(f.pmd_data, true).size(),
                            mmd_lz4(f.gs, 4, 0).size()};
  const EntryCase cases[] = {
      {"1", 0,
       archive_line() + mmd_lines() + "\n" + transfer_line("TITLE", lengths[0]) +
           mmd_title("Disk title"),
       "mmd", f.mmd, nullptr},
      {"2", 0,
       archive_line() + pmd_lines() + "\n" + transfer_line("BATTLE", lengths[1]) +
           memo_block({"Disk PMD"}),
       "pmd", f.pmd_data, [](World& w) { EXPECT_EQ(w.record("pmd").file, "BATTLE"); }},
      {"3", 0, archive_line() + mmd_lines() + "\n" + transfer_line("FIELD_gs", lengths[2]), "mmd",
       f.gs, nullptr},
      // No row takes it: the message names the entry, not the catalogue.
      {"4", 1, archive_line() + unsupported_entry_line("SE_DATA"), "", {}, nullptr},
      {"5", 5, archive_line() + range_line(1, 4), "", {}, nullptr},
      {"0", 5, archive_line() + range_line(1, 4), "", {}, nullptr},
  };
  for (const EntryCase& c : cases)
    expect_entry({{"disk_a.cat", f.disk.cat}, {"disk_a.lib", f.disk.lib}}, c);
}

TEST(DiskCatalog, MissingLibrary) {
  const Fixture f;
  World w{"mmd"};
  const RunResult r = w.play("disk_a.cat", f.disk.cat, {"1"});
  EXPECT_EQ(r.code, 6);
  EXPECT_EQ(r.out, banner() + archive_line() + red("データファイル disk_*.lib が見つかりません"));
  EXPECT_TRUE(calls_on(w.machine, 0x61).empty());
}

// The stored place plus 6 is a 32-bit sum: FFFCh names library offset 10002h.
TEST(DiskCatalog, PlaceFFFCReadsFromOffset10002) {
  const auto song = mmd_song("Far away", 900, 9);
  DiskEntry far{"FAR", disk_mmd_entry(song), 0x10002, std::nullopt};
  const DiskArchive disk = disk_archive({far, {"END", std::vector<uint8_t>(30, 0x41)}});
  ASSERT_GT(disk.lib.size(), 0x10002u + far.data.size() - 1);
  World w{"mmd"};
  w.write_file("disk_b.lib", disk.lib);
  const RunResult r = w.play("disk_b.cat", disk.cat, {"1"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, banner() + archive_line() + mmd_lines() + "\n" +
                       transfer_line("FAR", far.data.size()) + mmd_title("Far away"));
  expect_mmd_holds(w, song);
}

// An entry that is neither a packed PMD song nor MMD-like goes down the chain under its
// own name with the library open on it: here the "0d" .dat row reads an archive that lies
// in the library (its positions count in the library, and the entry's length ends it).
TEST(DiskCatalog, EntryReachesTheLaterRowsUnderItsName) {
  const auto song = mmd_song("Inside", 500, 11);
  const std::vector<uint8_t> lead(16, 0x42);
  const auto dat = dat0d_archive({{"TITLE.MD", song}}, lead, 6);
  const DiskArchive disk =
      disk_archive({{"bgm0d.dat", dat, std::nullopt, static_cast<uint16_t>(6 + dat.size())},
                    {"END", std::vector<uint8_t>(30, 0x41)}});
  World w{"mmd"};
  w.write_file("disk_c.lib", disk.lib);
  const RunResult r = w.play("disk_c.cat", disk.cat, {"1"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, banner() + archive_line() + archive_line() + mmd_lines() + "\n" +
                       transfer_line("TITLE.MD", song.size()) + mmd_title("Inside"));
  expect_mmd_holds(w, song);
}

}  // namespace
}  // namespace tavik::test
