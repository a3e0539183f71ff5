// Damaged files of the PLAY5, FMX and MUSIC.COM formats: every valid file cut short ends
// the player with one of its exit codes and its messages, whatever is missing.
#include <gtest/gtest.h>

#include <set>

#include "tests/builders/music_archives.h"
#include "tests/builders/play5_fmx.h"
#include "tests/support/world.h"
#include "tests/unit/music_test_util.h"

namespace tavik::test {
namespace {

using namespace music;

struct Fixture {
  const char* name;
  const char* song;
  const char* driver;
  std::vector<uint8_t> bytes;
};

std::vector<Fixture> fixtures() {
  FmxSongLayout titled;
  titled.titles = {"Title", "Composer", "Arranger", "Fourth"};
  const auto fmx = fmx_song(titled);
  WithLayout with;
  with.entries = {{"DEMO.WM", music60_song(200, 1)}, {"NEXT.WM", music60_song(150, 2)}};
  return {
      {"kaky.dat", "2", "play5",
       kaky_archive({{"A.M", play5_song(120, 1)}, {"B.M", play5_song(90, 2)}})},
      {"sgs.d", "2", "fmx", sgs_archive({{"SE", tune_filler(50, 1)}, {"BGM", fmx_packed(fmx)}})},
      {"song.fmx", "", "fmx", fmx},
      {"with.dat", "2", "music60", with_archive(with)},
      {"disk1.dat", "2", "music60",
       disk_archive({{"A.WM", music60_song(100, 1)}, {"B.WM", music60_song(80, 2)}})},
      {"table.dat", "2", "music60",
       offset_table_archive({music60_song(100, 1), music60_song(70, 2)})},
      {"game.flk", "2", "music68",
       flk_archive({{"A.MLO", tune_filler(100, 1)}, {"B.MLO", tune_filler(64, 2)}})},
  };
}

TEST(MusicDamaged, EveryCutEndsWithAnExitCode) {
  // Any of the player's codes: a cut file may well go on to rows of other drivers.
  const std::set<int> codes = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 99};
  for (const Fixture& f : fixtures()) {
    SCOPED_TRACE(f.name);
    World w{f.driver};
    for (size_t cut = 0; cut <= f.bytes.size(); cut += (cut < 40 ? 1 : 7)) {
      SCOPED_TRACE(cut);
      w.write_file(f.name, slice(f.bytes, 0, cut));
      std::vector<std::string> args = {f.name};
      if (*f.song) args.push_back(f.song);
      const RunResult r = w.tavik(args);
      EXPECT_TRUE(codes.count(r.code)) << r.code;
      EXPECT_EQ(r.out.substr(0, banner().size()), banner());
    }
  }
}

}  // namespace
}  // namespace tavik::test
