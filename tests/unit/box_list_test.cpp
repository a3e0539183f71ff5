// tavikbox list: what the player makes of game files, learnt in scratch machines.
#include <gtest/gtest.h>

#include <sstream>

#include "box/list.h"
#include "box/rip.h"
#include "box/rip_engine.h"
#include "machine/text/cp932.h"
#include "tests/builders/chain_fixtures.h"
#include "tests/builders/fmp.h"
#include "tests/builders/pmd.h"
#include "tests/support/world.h"

namespace tavik::test {
namespace {

// Rows count from 1 and the vector from 0, so row 14 is element 13; this relies on
// chain_fixtures() giving its fixtures in row order. The static vector is built once, which keeps
// the returned references valid, and at() throws for a row outside the table.
const ChainFixture& fixture(int row) {
  static const std::vector<ChainFixture> all = chain_fixtures();
  return all.at(static_cast<size_t>(row - 1));
}

// Companions are written too, because some formats keep their table and their song data in
// separate files.
void write_fixture(World& w, const ChainFixture& f) {
  w.write_file(f.name, f.bytes);
  for (const auto& [name, bytes] : f.companions) w.write_file(name, bytes);
}

// A title as a PC-98 game stores it: Shift-JIS, a console escape, NEC ruled lines.
std::string pc98_title() {
  // The listing tests expect this as 夜明け──の街: the escape is gone and each 86 40 pair has become
  // one ruled-line character.
  return std::string(sjis("\x1b[>1h夜明け")) + "\x86\x40\x86\x40" + std::string(sjis("の街"));
}

// Only the PPS name and the seed vary; the PPZ and PCM names are fixed, so each song made here
// asks for three sample files.
std::vector<uint8_t> song_with_samples(const std::string& pps, uint32_t seed = 5) {
  PmdSongLayout layout;
  // The order of the memos gives them their meaning: PPZ file, PPS file, PCM file, title,
  // composer. The listing reports the samples in another order, with PPS first.
  layout.memos = {std::string("kit.pvi"), pps, std::string("drums.p86"), pc98_title(), "Tavik"};
  layout.seed = seed;
  return pmd_song(layout);
}

struct Listed {
  int code;
  std::string out, err;
};

// Runs the command in this process and keeps its two streams apart, so that a test can check that
// errors stay out of the listing. File names are relative, so the World that holds the files must
// still be alive.
Listed list(const std::vector<std::string>& args, bool json = false, bool recursive = false) {
  std::ostringstream out, err;
  const int code = list_command(args, {.json = json, .recursive = recursive}, out, err);
  return {code, out.str(), err.str()};
}

TEST(BoxList, TextShowsRowSizeDriverSongsTitlesAndSamples) {
  World w;
  const std::vector<uint8_t> song = song_with_samples("voice.pps");
  w.write_file("song.m", song);
  w.write_file("voice.pps", pps_samples(300));
  w.write_file("kit.pvi", {1, 2, 3});
  const std::vector<uint8_t> lib =
      lib_archive({{"SONG.M", pmd_song(200, 6)},
                   {"FIELD.OPI", fmp_song(FmpSongLayout{.comment = {0x00}})},
                   {"VOICE.PCM", std::vector<uint8_t>(40, 0x41)}});
  w.write_file("game.lib", lib);
  w.write_file("notes.txt", {'h', 'i'});
  const ChainFixture& hint = fixture(14);
  w.write_file(hint.name, hint.bytes);
  std::filesystem::create_directories(w.dir() / "games" / "old");
  const Listed r = list({"song.m", "game.lib", "notes.txt", "allbgm.dat", "gone.m", "games"});
  EXPECT_EQ(r.code, 1);  // gone.m is not there
  EXPECT_EQ(r.out,
            "song.m: PMD song or bank (row 49), " + std::to_string(song.size()) +
                " bytes, 1 song, PMD.COM\n"
                "    Title    : 夜明け──の街\n"
                "    Composer : Tavik\n"
                "    samples: PPS voice.pps (found), PPZ kit.pvi (found), PCM drums.p86 (not "
                "found)\n"
                "game.lib: LIB archive (row 3), " +
                std::to_string(lib.size()) +
                " bytes, 3 songs, FMP.COM / PMD.COM\n"
                "  1 SONG.M: PMD.COM\n"
                "  2 FIELD.OPI: FMP.COM(Standard)\n"
                "  3 VOICE.PCM: not a music file the player knows\n"
                "notes.txt: 2 bytes, 0 songs: not a music file the player knows\n"
                "allbgm.dat: allbgm.dat (hint) (row 14), " +
                std::to_string(hint.bytes.size()) +
                " bytes, 1 song, FMP3.COM / FMP2.COM: "
                "the data part of an archive: give its index allbgm.hed\n"
                "games/old: a directory (-r lists what it holds)\n");
  EXPECT_EQ(r.err, "tavikbox: gone.m: no such file\n");
}

// A directory is listed one level deep, as ls shows it; -r walks it in name order, down
// into sub-directories.
TEST(BoxList, DirectoriesOneLevelOrWalked) {
  World w;
  std::filesystem::create_directories(w.dir() / "a" / "sub");
  std::filesystem::create_directories(w.dir() / "b");
  for (const char* name : {"b/2.m", "a/z.m", "a/sub/y.m", "c.m"}) w.write_file(name, pmd_song());
  for (const bool recursive : {false, true}) {
    SCOPED_TRACE(recursive ? "-r" : "one level");
    const Listed r = list({"c.m", "b", "a"}, true, recursive);
    EXPECT_EQ(r.code, 0);
    std::vector<std::string> files, directories;
    for (const auto& f : nlohmann::json::parse(r.out)) {
      files.push_back(f["file"]);
      if (f["directory"]) directories.push_back(f["file"]);
    }
    EXPECT_EQ(files, recursive ? (std::vector<std::string>{"c.m", "b/2.m", "a/sub/y.m", "a/z.m"})
                               : (std::vector<std::string>{"c.m", "b/2.m", "a/sub", "a/z.m"}));
    EXPECT_EQ(directories,
              recursive ? std::vector<std::string>{} : std::vector<std::string>{"a/sub"});
  }
}

// Titles as data, in list's and rip's JSON: every line's label and its text exactly as the
// song holds it (blanks at its ends, tabs, a line of blanks); only the console tidies it.
TEST(BoxList, JsonTitlesKeepTheirExactText) {
  World w;
  PmdSongLayout layout;
  layout.memos = pmd_memos("", {"  Night\tSky  ", "Tavik", "", "memo one ", "   "});
  w.write_file("song.m", pmd_song(layout));
  const auto texts = nlohmann::json::parse(R"([
      {"label": "Title", "text": "  Night\tSky  "},
      {"label": "Composer", "text": "Tavik"},
      {"label": "memo", "text": "memo one "},
      {"label": "memo", "text": "   "}])");
  const auto lines = nlohmann::json::array(
      {"Title    :   Night\tSky  ", "Composer : Tavik", "         : memo one ", "         :    "});

  const auto listed = nlohmann::json::parse(list({"song.m"}, true).out)[0]["songs"][0];
  EXPECT_EQ(listed["title_texts"], texts);
  EXPECT_EQ(listed["titles"], lines);

  std::ostringstream out, err;
  ASSERT_EQ(rip_command({"song.m"}, {.out_dir = "out", .json = true}, out, err), 0) << err.str();
  const auto ripped = nlohmann::json::parse(out.str())["songs"][0];
  EXPECT_EQ(ripped["title_texts"], texts);
  EXPECT_EQ(ripped["titles"], lines);

  // The console shows them tidied, without the line of blanks.
  const std::string shown = list({"song.m"}).out;
  EXPECT_TRUE(
      shown.ends_with("\n    Title    : Night Sky\n    Composer : Tavik\n"
                      "             : memo one\n"))
      << shown;
}

// Covers the three shapes an element of the array can take: a plain song, an archive, and a file
// that could not be opened.
TEST(BoxList, JsonGivesTheSameAsData) {
  World w;
  w.write_file("song.m", song_with_samples("missing.pps"));
  const ChainFixture& kaky = fixture(8);
  write_fixture(w, kaky);
  const Listed r = list({"song.m", kaky.name, "none.m"}, true);
  EXPECT_EQ(r.code, 1);
  const auto j = nlohmann::json::parse(r.out);
  // The elements are indexed below through a const value, where nlohmann's operator[] does not
  // check the range, so a short array has to end the test here.
  ASSERT_EQ(j.size(), 3u);

  const auto& song = j[0];
  EXPECT_EQ(song["file"], "song.m");
  EXPECT_TRUE(song["error"].is_null());
  EXPECT_EQ(song["row"], 49);
  EXPECT_EQ(song["format"], "PMD song or bank");
  EXPECT_EQ(song["driver"], "PMD.COM");
  EXPECT_EQ(song["archive"], false);
  EXPECT_EQ(song["song_count"], 1);
  const auto& s = song["songs"][0];
  // A song that is the whole file has neither a number nor an entry name; both are null rather
  // than 0 or an empty string.
  EXPECT_TRUE(s["number"].is_null());
  EXPECT_TRUE(s["entry"].is_null());
  EXPECT_EQ(s["rows"], nlohmann::json::array({49}));
  EXPECT_EQ(s["plays"], true);
  EXPECT_TRUE(s["message"].is_null());
  EXPECT_EQ(s["titles"], nlohmann::json::array({"Title    : 夜明け──の街", "Composer : Tavik"}));
  // The whole object is compared, so a key added to or dropped from a sample's JSON fails the test
  // as well.
  EXPECT_EQ(s["samples"][0], nlohmann::json({{"kind", "PPS"},
                                             {"name", "missing.pps"},
                                             {"found", false},
                                             {"beside_song", false},
                                             {"where", "not found"}}));

  const auto& archive = j[1];
  EXPECT_EQ(archive["row"], 8);
  EXPECT_EQ(archive["archive"], true);
  EXPECT_EQ(archive["song_count"], 2);
  // Song numbers count from 1 while the array counts from 0, so element 1 is song 2.
  EXPECT_EQ(archive["songs"][1]["number"], 2);
  EXPECT_EQ(archive["songs"][1]["entry"], "FIELD.M");
  EXPECT_EQ(archive["songs"][1]["driver"], "PLAY5.COM");

  // A file that fails keeps its place in the array: its row is null and its songs an empty array,
  // so a reader can loop over every element alike. The same error also goes to err and makes the
  // exit code 1.
  EXPECT_EQ(j[2]["error"], "no such file");
  EXPECT_EQ(r.err, "tavikbox: none.m: no such file\n");
  EXPECT_TRUE(j[2]["row"].is_null());
  EXPECT_EQ(j[2]["songs"], nlohmann::json::array());
}

// Entry names come from wherever the archive's handler put them.
TEST(BoxList, EntryNamesOfArchives) {
  struct Case {
    int row;
    uint16_t song;
    std::optional<std::string> entry;
  };
  // nullopt stands for archives that give their songs no names. A name is kept as the archive has
  // it, even without an extension, as with BATTLE in row 38.
  const Case cases[] = {
      {3, 1, "SONG.M"},      {6, 2, "BATTLE.FM"},  {15, 1, "TITLE.MFM"}, {23, 2, "BGM.WM"},
      {26, 2, "BATTLE.MLO"}, {30, 2, "BGM02.INT"}, {38, 2, "BATTLE"},    {39, 2, "TITLE.MD"},
      {44, 1, "FPOPEN.M"},   {57, 2, "VOICE.PCM"}, {1, 1, std::nullopt}, {42, 1, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    World w;
    write_fixture(w, fixture(c.row));
    // Asking for one number gives a survey of just that song, so songs[0] below is song c.song and
    // not the first in the archive. With play off, the entry name has to be known without the
    // driver running.
    const FileSurvey f = survey_file(fixture(c.row).name, {.play = false, .numbers = {c.song}});
    ASSERT_EQ(f.songs.size(), 1u);
    EXPECT_EQ(f.songs[0].entry, c.entry);
    EXPECT_FALSE(f.songs[0].played);  // not run with its driver
  }
}

// What the song asks for is looked up beside the game file; a missing PPS file keeps the
// song from starting with the PCM driver, so the song is played without it.
TEST(BoxList, PmdSampleFiles) {
  struct Expected {
    std::string kind, name;
    // One flag serves both checks below, beside and here, as every sample in these cases is either
    // next to the song or nowhere.
    bool found;
  };
  struct Case {
    std::string pps;
    std::vector<std::string> present;
    std::vector<Expected> expected;
  };
  // The third case has no file called PPS02.PPS. drums.pps satisfies the request, yet the sample
  // is still reported under the name the song gave.
  const Case cases[] = {
      {"voice.pps",
       {"voice.pps", "drums.p86"},
       {{"PPS", "voice.pps", true}, {"PPZ", "kit.pvi", false}, {"PCM", "drums.p86", true}}},
      {"voice.pps",
       {"kit.pvi"},
       {{"PPS", "voice.pps", false}, {"PPZ", "kit.pvi", true}, {"PCM", "drums.p86", false}}},
      // The player loads drums.pps for this name, unpacked.
      {"PPS02.PPS",
       {"drums.pps"},
       {{"PPS", "PPS02.PPS", true}, {"PPZ", "kit.pvi", false}, {"PCM", "drums.p86", false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pps + " " + std::to_string(c.present.size()));
    World w;
    const std::vector<uint8_t> song = song_with_samples(c.pps);
    w.write_file("song.m", song);
    // Every present file has the same sample data whatever its type, packed only for drums.pps.
    // That lets a single expected value serve for all the samples found.
    for (const std::string& name : c.present)
      w.write_file(name, name == "drums.pps" ? pps_packed(pps_samples(200)) : pps_samples(200));
    const FileSurvey f = survey_file("song.m", {});
    ASSERT_EQ(f.songs.size(), 1u);
    const SongSurvey& s = f.songs[0];
    // Must hold in the second case too, where voice.pps is missing and the first try with the PCM
    // driver does not start the song.
    EXPECT_TRUE(s.played) << s.message;
    EXPECT_EQ(s.bytes, song);
    ASSERT_EQ(s.samples.size(), c.expected.size());
    for (size_t i = 0; i < c.expected.size(); ++i) {
      const SampleFile& x = s.samples[i];
      EXPECT_EQ(x.kind, c.expected[i].kind);
      EXPECT_EQ(x.name, c.expected[i].name);
      EXPECT_EQ(x.beside, c.expected[i].found) << x.name;
      EXPECT_EQ(x.here, c.expected[i].found) << x.name;
      // What rip writes beside the song: what the driver holds (unpacked samples).
      if (c.expected[i].found) {
        // For drums.pps this compares the unpacked data with a packed file on disk, so returning
        // the file's own bytes would fail.
        EXPECT_EQ(x.bytes, std::optional(pps_samples(200))) << x.name;
      } else {
        EXPECT_FALSE(x.bytes.has_value()) << x.name;
      }
    }
  }
}

TEST(BoxList, WhatCannotBeLookedAt) {
  World w;
  w.write_file("sub.m", pmd_song());
  // The .m extension must not make a directory pass for a song.
  std::filesystem::create_directory(w.dir() / "dir.m");
  // A name with no Shift-JIS form cannot be given to the player.
  w.write_file("\xF0\x9F\x8E\xB5.m", pmd_song());
  EXPECT_EQ(survey_file("dir.m", {}).error, "a directory (-r lists what it holds)");
  EXPECT_EQ(survey_file("missing.m", {}).error, "no such file");
  // Only the mention of Shift-JIS is checked, so the rest of the message can be reworded freely.
  EXPECT_NE(survey_file("\xF0\x9F\x8E\xB5.m", {}).error.find("Shift-JIS"), std::string::npos);
  // A file elsewhere is looked at in its own directory, and the current one stays.
  std::filesystem::create_directory(w.dir() / "games");
  w.write_file("games/song.m", pmd_song());
  // Taken before the survey, so that a change of directory left behind by it would show in the
  // last check.
  const std::filesystem::path here = std::filesystem::current_path();
  const FileSurvey f = survey_file("games/song.m", {});
  EXPECT_EQ(f.row, 49);
  EXPECT_TRUE(f.songs.at(0).played);
  EXPECT_EQ(std::filesystem::current_path(), here);
}

// An archive entry of no data is played as the player does it (the driver holds its buffer
// as it was), and said to be empty.
TEST(BoxList, EmptyEntries) {
  World w;
  write_fixture(w, fixture(15));
  // Results follow the numbers asked for: songs[0] is song 2, which has data, and songs[1] is song
  // 3, which has none.
  const FileSurvey f = survey_file("allbgm.hed", {.numbers = {2, 3}});
  ASSERT_EQ(f.songs.size(), 2u);
  EXPECT_FALSE(f.songs[0].no_data);
  // played and no_data hold together: an empty entry is not a failed one, so code that wants real
  // song data has to look at both flags.
  EXPECT_TRUE(f.songs[1].played);
  EXPECT_TRUE(f.songs[1].no_data);
}

}  // namespace
}  // namespace tavik::test
