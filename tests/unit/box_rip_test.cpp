// tavikbox rip: the names ripped songs get, the arguments, and what is written, passed
// over or failed.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "box/rip.h"
#include "machine/text/cp932.h"
#include "tests/builders/chain_fixtures.h"
#include "tests/builders/fmp.h"
#include "tests/builders/fmp3.h"
#include "tests/builders/pmd.h"
#include "tests/support/host_files.h"
#include "tests/support/world.h"

namespace tavik::test {
namespace {

TEST(RipNames, WholeFilesKeepTheirNameEntriesTheirsNumbersOnlyWhereNeeded) {
  struct Case {
    std::string file;
    bool archive;
    uint16_t number;
    uint16_t highest;
    std::optional<std::string> entry;  // CP932
    std::string extension;             // the driver's
    std::string expected;
  };
  const Case cases[] = {
      // A song that is a whole file keeps the file's name, whatever the driver's extension.
      {"games/ST00.M26", false, 0, 0, std::nullopt, ".M", "ST00.M26"},
      {"song", false, 0, 0, std::nullopt, "", "song"},
      // An archive entry keeps its own name.
      {"game.lib", true, 1, 3, "SONG.M2", ".M", "SONG.M2"},
      {"disk_a.cat", true, 1, 2, "TITLE", "", "TITLE"},
      // No entry name: the file's stem and the number, as wide as the highest, with the
      // driver's extension (else .bin).
      {"bgm01.bgm", true, 2, 4, std::nullopt, ".MFM", "bgm01_2.MFM"},
      {"allbgm.hed", true, 7, 117, std::string(), ".MFM", "allbgm_007.MFM"},
      {"data.bin", true, 3, 9, std::nullopt, "", "data_3.bin"},
      // Names from game data are plain names: no directories, no control bytes.
      {"x.lib", true, 1, 2, "../..\\EVIL:.M", ".M", ".._.._EVIL_.M"},
      {"x.lib", true, 1, 2, "..", ".M", "x_1.M"},
      {"x.lib", true, 1, 2,
       "A\x01"
       "B.M",
       ".M", "AB.M"},
      {"x.lib", true, 1, 2, std::string(sjis("曲.M")), ".M", "曲.M"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    FileSurvey f;
    f.path = c.file;
    f.archive = c.archive;
    f.range = {1, c.highest};
    SongSurvey s;
    s.number = c.number;
    s.entry = c.entry;
    s.extension = c.extension;
    TakenNames taken;
    EXPECT_EQ(rip_file_name(f, s, taken), c.expected);
    EXPECT_TRUE(taken.taken(c.expected));
  }
}

// Two outputs of one run never share a name, also in other letter case (DOS would take
// one for the other): the entry's number, or a counter, goes before the extension.
TEST(RipNames, ClashesInOneRunGetANumber) {
  FileSurvey f;
  f.path = "game.lib";
  f.archive = true;
  f.range = {1, 3};
  SongSurvey s;
  s.entry = "SONG.M";
  s.extension = ".M";
  TakenNames taken;
  std::vector<std::string> names;
  for (uint16_t n : {1, 2, 3}) {
    s.number = n;
    names.push_back(rip_file_name(f, s, taken));
  }
  EXPECT_EQ(names, (std::vector<std::string>{"SONG.M", "SONG_2.M", "SONG_3.M"}));
  FileSurvey single;
  single.path = "other/song.m";
  const SongSurvey t;
  TakenNames other;
  other.take("SONG.M");
  EXPECT_EQ(rip_file_name(single, t, other), "song_2.m");
  EXPECT_EQ(rip_file_name(single, t, other), "song_3.m");
}

TEST(RipArgs, NumbersFollowTheirFile) {
  World w;
  std::filesystem::create_directories(w.dir() / "games" / "sub");
  w.write_file("games/b.m", pmd_song());
  w.write_file("games/a.m", pmd_song());
  w.write_file("games/sub/c.m", pmd_song());
  std::vector<RipRequest> r;
  EXPECT_EQ(parse_rip_args({"x.lib", "2", "3", "y.m", "games"}, Expand::kOneLevel, r), "");
  ASSERT_EQ(r.size(), 5u);
  EXPECT_EQ(r[0].file, "x.lib");
  EXPECT_EQ(r[0].numbers, (std::vector<uint16_t>{2, 3}));
  EXPECT_TRUE(r[1].numbers.empty());
  EXPECT_FALSE(r[1].from_directory);
  EXPECT_EQ(r[2].file, std::filesystem::path("games") / "a.m");
  EXPECT_TRUE(r[2].from_directory);
  EXPECT_EQ(r[3].file, std::filesystem::path("games") / "b.m");
  // One level, as ls shows it: the sub-directory stands for itself, for rip to say so.
  EXPECT_EQ(r[4].file, std::filesystem::path("games") / "sub");
  EXPECT_TRUE(r[4].from_directory);

  std::vector<RipRequest> all;
  EXPECT_EQ(parse_rip_args({"games"}, Expand::kRecursive, all), "");
  std::vector<std::filesystem::path> files;
  for (const RipRequest& q : all) files.push_back(q.file);
  EXPECT_EQ(files, (std::vector<std::filesystem::path>{"games/a.m", "games/b.m", "games/sub/c.m"}));

  for (const std::vector<std::string>& bad :
       {std::vector<std::string>{"2", "x.lib"}, {"games", "2"}, {"x.lib", "65536"}}) {
    std::vector<RipRequest> out;
    EXPECT_NE(parse_rip_args(bad, Expand::kOneLevel, out), "") << bad[0] << " " << bad[1];
  }
}

struct Ripped {
  int code;
  std::string out, err;
};
Ripped rip(const std::vector<std::string>& args, const std::string& dir = "out") {
  std::ostringstream out, err;
  const int code = rip_command(args, {.out_dir = dir}, out, err);
  return {code, out.str(), err.str()};
}

// What is no song is passed over when it was not asked for, and fails when it was.
TEST(RipCommand, PassesOverWhatIsNoSongAndFailsWhatWasAskedFor) {
  World w;
  std::filesystem::create_directory(w.dir() / "games");
  PmdSongLayout layout;
  layout.memos = pmd_memos("voice.pps", {"Field"});
  const std::vector<uint8_t> song = pmd_song(layout);
  const std::vector<uint8_t> opi = fmp_song(FmpSongLayout{.comment = {0x00}});
  w.write_file("games/a.lib", lib_archive({{"FIELD.M", song},
                                           {"VOICE.PCM", std::vector<uint8_t>(40, 0x41)},
                                           {"TOWN.OPI", opi}}));
  w.write_file("games/notes.txt", {'h', 'i'});
  w.write_file("games/allbgm.dat", std::vector<uint8_t>(64, 0x20));
  // Decoding to more than the taviksp buffer holds: the player refuses it.
  w.write_file("games/big.hfm", fmp3_tree(fmp3_plain_song(300), 65530));

  Ripped r = rip({"games"});
  EXPECT_EQ(r.code, 1);
  const std::string refusal = "the song needs a taviksp buffer of 65530 bytes";
  const std::string summary_failed = "  games/big.hfm: " + refusal + "\n";
  EXPECT_EQ(
      r.out,
      "games/a.lib 1 FIELD.M: PMD.COM -> out/FIELD.M (" + std::to_string(song.size()) +
          " bytes)\n"
          "    Title    : Field\n"
          "    PPS voice.pps: not found beside the song: not written\n"
          "games/a.lib 2 VOICE.PCM: skipped: not a music file the player knows\n"
          "games/a.lib 3 TOWN.OPI: FMP.COM(Standard) -> out/TOWN.OPI (" +
          std::to_string(opi.size()) +
          " bytes)\n"
          "games/allbgm.dat: skipped: the data part of an archive: give its index allbgm.hed\n"
          "games/big.hfm: failed: " +
          refusal +
          "\n"
          "games/notes.txt: skipped: not a music file the player knows\n"
          "ripped 2 songs into out, 1 failed, 3 skipped\n"
          "failed:\n" +
          summary_failed);
  EXPECT_EQ(read_bytes(w.dir() / "out" / "FIELD.M"), song);
  EXPECT_EQ(read_bytes(w.dir() / "out" / "TOWN.OPI"), opi);

  // Named on the command line, each of them fails.
  r = rip({"games/a.lib", "2", "games/notes.txt", "games/allbgm.dat"}, "out2");
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.out.find("ripped 0 songs into out2, 3 failed\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("games/a.lib 2 VOICE.PCM: failed: not a music file the player knows\n"),
            std::string::npos);
  EXPECT_TRUE(std::filesystem::is_empty(w.dir() / "out2"));

  // Only what was asked for, and all well: exit 0.
  r = rip({"games/a.lib", "3"}, "out3");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "games/a.lib 3 TOWN.OPI: FMP.COM(Standard) -> out3/TOWN.OPI (" +
                       std::to_string(opi.size()) + " bytes)\nripped 1 song into out3\n");

  r = rip({"3"});
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("must follow the file"), std::string::npos);
}

TEST(RipCommand, EmptyEntriesArePassedOverUnlessAskedFor) {
  World w;
  const std::vector<ChainFixture> all = chain_fixtures();
  const ChainFixture& f = all.at(14);  // row 15: allbgm.hed, two songs of 117 with data
  ASSERT_EQ(f.row, 15);
  w.write_file(f.name, f.bytes);
  for (const auto& [name, bytes] : f.companions) w.write_file(name, bytes);
  Ripped r = rip({"allbgm.hed"});
  EXPECT_EQ(r.code, 0);
  EXPECT_NE(r.out.find("allbgm.hed 3: skipped: the player sent FMP3.COM no data\n"),
            std::string::npos);
  EXPECT_NE(r.out.find("ripped 2 songs into out, 115 skipped\n"), std::string::npos) << r.out;
  r = rip({"allbgm.hed", "3"}, "asked");
  EXPECT_EQ(r.code, 0);
  EXPECT_TRUE(std::filesystem::exists(w.dir() / "asked" / "allbgm_003.MFM"));
}

}  // namespace
}  // namespace tavik::test
