// The allbgm pair (rows 14 and 15): the index allbgm.hed names 117 plain songs of
// allbgm.dat beside it.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/builders/fmp3.h"
#include "tests/builders/music_data.h"
#include "tests/unit/fmp3_test_util.h"

namespace tavik::test::fmp3 {
namespace {

const std::string kNoDataLine = red("データファイル allbgm.dat が見つかりません");

AllbgmPair full_pair() {
  std::vector<AllbgmSong> songs;
  for (int k = 1; k <= 117; ++k) {
    char name[16];
    std::snprintf(name, sizeof name, "SONG%03d.MFM", k);
    songs.push_back(
        {name, fmp3_plain_song(40 + 3 * static_cast<size_t>(k), static_cast<uint32_t>(k))});
  }
  // A name that fills all 16 bytes, with no NUL: shown whole, and no more.
  songs[1].name = "SIXTEEN-LETTERS!";
  return allbgm_pair(songs);
}

std::string played(const std::string& entry, size_t bytes, const std::string& driver) {
  return banner() + archive_line() + data_line("FMP3.COM") + resident_line(driver) + buffer_line() +
         "\n" + transfer_line(entry, bytes);
}

TEST(AllbgmIndex, PlaysTheSongItNames) {
  const AllbgmPair pair = full_pair();
  struct Case {
    uint16_t n;
    std::string entry;
    const char* driver;
  };
  const Case cases[] = {{1, "SONG001.MFM", "fmp3"},
                        {2, "SIXTEEN-LETTERS!", "fmp3"},
                        {60, "SONG060.MFM", "fmp2"},
                        {117, "SONG117.MFM", "fmp3"}};  // ends where record 118 says
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    World w{taviksp_buffer(), c.driver};
    w.write_file("allbgm.hed", pair.index);
    w.write_file("allbgm.dat", pair.data);
    const RunResult r = w.tavik({"ALLBGM.HED", std::to_string(c.n)});
    const size_t length = 40 + 3 * size_t{c.n};
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out,
              played(c.entry, length, c.driver == std::string("fmp3") ? "FMP3.COM" : "FMP2.COM"));
    const std::vector<uint8_t> song(
        pair.data.begin() + pair.positions[c.n - 1],
        pair.data.begin() + pair.positions[c.n - 1] + static_cast<std::ptrdiff_t>(length));
    EXPECT_EQ(w.record(c.driver).state, "playing");
    EXPECT_EQ(w.record(c.driver).song, song);
  }
}

// The data file is the index's name with its last three characters replaced: a path is
// kept, and allbgm.hed.bak looks for allbgm.hed.dat.
TEST(AllbgmIndex, DataFileFoundByReplacingTheLastThreeCharacters) {
  const AllbgmPair pair = full_pair();
  struct Case {
    const char* index;  // where the index is written, and the name it is played by
    const char* arg;
    const char* data;   // where the data file is written
    const char* decoy;  // an empty allbgm.dat that must not be read, or null
    int code;
    std::string out;
  };
  const Case cases[] = {
      {"game/allbgm.hed", "game\\allbgm.hed", "game/allbgm.dat", "allbgm.dat", 0,
       played("SONG003.MFM", 49, "FMP3.COM")},
      {"allbgm.hed.bak", "allbgm.hed.bak", "allbgm.hed.dat", nullptr, 0,
       played("SONG003.MFM", 49, "FMP3.COM")},
      {"allbgm.hed.bak", "allbgm.hed.bak", "allbgm.dat", nullptr, 6,
       banner() + archive_line() + kNoDataLine},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index + std::string(" ") + c.data);
    World w{taviksp_buffer(), "fmp3"};
    std::filesystem::create_directory(w.dir() / "game");
    w.write_file(c.index, pair.index);
    w.write_file(c.data, pair.data);
    if (c.decoy) w.write_file(c.decoy, {});
    const RunResult r = w.tavik({c.arg, "3"});
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.out, c.out);
  }
}

TEST(AllbgmIndex, Failures) {
  const AllbgmPair pair = full_pair();
  struct Case {
    const char* what;
    std::string name;
    std::vector<std::string> extra;
    bool data_file;
    int code;
    std::string tail;
  };
  const Case cases[] = {
      {"data file named",
       "allbgm.dat",
       {"1"},
       true,
       7,
       green("分解情報ファイル allbgm.hed を呼び出してください")},
      {"no data file", "allbgm.hed", {"1"}, false, 6, kNoDataLine},
      {"no song number", "allbgm.hed", {}, true, 5, range_line(1, 117)},
      {"song 118", "allbgm.hed", {"118"}, true, 5, range_line(1, 117)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    World w{taviksp_buffer(), "fmp3"};
    w.write_file("allbgm.hed", pair.index);
    if (c.data_file) w.write_file("allbgm.dat", pair.data);
    std::vector<std::string> args = {c.name};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const RunResult r = w.tavik(args);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.out, banner() + archive_line() + c.tail);
    EXPECT_EQ(w.record("fmp3").state, "idle");
  }
}

}  // namespace
}  // namespace tavik::test::fmp3
