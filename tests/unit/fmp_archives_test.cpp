// The music.bin song archive (rows 1 and 2) and the LIB archive (row 3).
#include <gtest/gtest.h>

#include "tests/builders/fmp.h"
#include "tests/builders/pmd.h"
#include "tests/support/world.h"
#include "tests/unit/pmd_test_util.h"

namespace tavik::test {
namespace {

const std::string kFmpLines = data_line("FMP.COM(Standard)") + resident_line("FMP.COM ver4.27");

// A song of the archive goes to the FMP test without the size gate and, coming from an
// archive, is handed over from memory.
TEST(MusicBin, PicksSongN) {
  struct Case {
    size_t count;
    std::vector<std::string> number;
    int code;
  };
  const Case cases[] = {
      {24, {}, 5}, {35, {}, 5}, {24, {"1"}, 0}, {35, {"3"}, 0}, {24, {"25"}, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.count) + " " + (c.number.empty() ? "-" : c.number[0]));
    const auto songs = short_music_bin_songs(c.count);
    const auto file = music_bin(songs);
    World w{"fmp"};
    w.write_file("music.bin", file);
    std::vector<std::string> args = {"music.bin"};
    args.insert(args.end(), c.number.begin(), c.number.end());
    const RunResult r = w.tavik(args);
    EXPECT_EQ(r.code, c.code);
    if (c.code != 0) {
      EXPECT_EQ(r.out, banner() + archive_line() + range_line(1, static_cast<unsigned>(c.count)));
      continue;
    }
    const size_t n = std::stoul(c.number[0]);
    const auto& song = songs[n - 1];
    EXPECT_EQ(r.out, banner() + archive_line() + kFmpLines + "\n" +
                         transfer_line("music.bin", song.size()));
    EXPECT_EQ(ax_of(calls_on(w.machine, 0xD2)), (std::vector<int>{0x0000, 0x0003}));
    EXPECT_EQ(w.record("fmp").song, song);
    // Song 1 of the 24-song variant starts right after the 50-byte header.
    if (n == 1) {
      EXPECT_TRUE(std::equal(song.begin(), song.end(), file.begin() + 50));
    }
  }
}

TEST(MusicBin, OtherDataGoesOn) {
  // A file named music.bin without either signature is tried as a LIB archive and then as
  // a plain FMP song.
  World w{"fmp"};
  const auto plain = short_fmp_song(3);
  RunResult r = w.play("music.bin", plain);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, banner() + kFmpLines + "\n" + transfer_line("music.bin", plain.size()));
  EXPECT_EQ(ax_of(calls_on(w.machine, 0xD2)), (std::vector<int>{0x0000, 0x0002}));

  // A song of the archive that is no FMP data goes on past the FMP row.
  auto songs = short_music_bin_songs(24);
  songs[1] = std::vector<uint8_t>(60, 0x41);
  r = w.play("music.bin", music_bin(songs), {"2"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, banner() + archive_line() + unsupported_line("music.bin"));
}

struct LibFixture {
  std::vector<uint8_t> fmp = short_fmp_song(7, 48);
  std::vector<uint8_t> pmd = pmd_song(150, 8);
  std::vector<uint8_t> file(const std::string& third_name,
                            const std::vector<uint8_t>& third) const {
    return lib_archive({{"A.DAT", std::vector<uint8_t>(16, 0x41)},
                        {"B.DAT", std::vector<uint8_t>(32, 0x42)},
                        {third_name, third}});
  }
};

// Entry 3 of entries of 16, 32 and 48 bytes starts at 16 × 3 + 32 + 16 + 32 = 128.
TEST(LibArchive, EntryToFmpFromMemory) {
  const LibFixture f;
  World w{"fmp"};
  const RunResult r = w.play("game.lib", f.file("SONG.OPI", f.fmp), {"3"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, banner() + archive_line() + "00000080\n00000030\n" + kFmpLines + "\n" +
                       transfer_line("SONG.OPI", 48));
  EXPECT_EQ(ax_of(calls_on(w.machine, 0xD2)), (std::vector<int>{0x0000, 0x0003}));
  EXPECT_EQ(w.record("fmp").song, f.fmp);
}

// An entry named with ".M" (".M2" too) goes to PMD.COM.
TEST(LibArchive, MEntryToPmd) {
  const LibFixture f;
  World w{"pmd"};
  const RunResult r = w.play("game.lib", f.file("SONG.M2", f.pmd), {"3"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, banner() + archive_line() + "00000080\n" + format_hex8(f.pmd.size()) +
                       pmd_lines() + "\n" + transfer_line("SONG.M2", f.pmd.size()));
  EXPECT_EQ(w.record("pmd").song, f.pmd);
  EXPECT_EQ(w.record("pmd").file, "SONG.M2");
}

TEST(LibArchive, RangeAndOtherEntries) {
  const LibFixture f;
  World w{"fmp"};
  RunResult r = w.play("game.lib", f.file("SONG.OPI", f.fmp), {"4"});
  EXPECT_EQ(r.code, 5);
  EXPECT_EQ(r.out, banner() + archive_line() + range_line(1, 3));

  // Neither ".M" nor FMP data: down the chain under the entry's name.
  r = w.tavik({"game.lib", "2"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, banner() + archive_line() + "00000060\n00000020\n" + unsupported_line("B.DAT"));
}

}  // namespace
}  // namespace tavik::test
