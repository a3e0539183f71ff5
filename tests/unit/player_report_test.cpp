// What the player reports of a run: the facts that listing, ripping and playing read
// instead of its console text.
#include <gtest/gtest.h>

#include <filesystem>

#include "machine/text/cp932.h"
#include "player/core/messages.h"
#include "player/front/entry.h"
#include "player/handlers/pmd.h"
#include "tests/builders/fmp.h"
#include "tests/builders/pmd.h"
#include "tests/support/world.h"

namespace tavik::test {
namespace {

struct Reported {
  int code;
  std::string out;
  PlayerReport report;
};

Reported run(World& w, const std::vector<std::string>& args) {
  Reported r;
  std::vector<std::string> all{"TAVIK"};
  all.insert(all.end(), args.begin(), args.end());
  r.code = run_tavik(w.machine, all, r.report, &r.out);
  return r;
}

std::vector<size_t> title_lines(const PlayerReport& report) {
  std::vector<size_t> lines;
  for (const PlayerReport::Title& t : report.titles) lines.push_back(t.line.value_or(99));
  return lines;
}

// An archive's entry played: the row, the entry, what was sent, the titles with their
// lines, and the file opened.
TEST(PlayerReport, ArchiveEntryPlayed) {
  World w{"pmd"};
  PmdSongLayout layout;
  layout.memos = pmd_memos("", {"Night\tSky ", "Tavik", "", "memo one"});
  const std::vector<uint8_t> song = pmd_song(layout);
  w.write_file("game.lib", lib_archive({{"OTHER.OPI", short_fmp_song(3)}, {"SONG.M", song}}));
  const Reported r = run(w, {"GAME.LIB", "2"});
  ASSERT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(r.report.argument, "game.lib");
  EXPECT_EQ(r.report.rows, std::vector<int>{3});  // its handler plays a .M entry itself
  EXPECT_EQ(r.report.entry, std::optional<std::string>("SONG.M"));
  EXPECT_EQ(r.report.driver, "PMD.COM");
  EXPECT_FALSE(r.report.song_range.has_value());
  ASSERT_EQ(r.report.transfers.size(), 1u);
  EXPECT_EQ(r.report.transfers[0].bytes, song.size());
  EXPECT_EQ(title_lines(r.report), (std::vector<size_t>{0, 1, 3}));
  EXPECT_EQ(r.report.titles[0].text, "Night\tSky ");
  const std::string lib = std::filesystem::canonical(w.dir() / "game.lib").string();
  EXPECT_EQ(r.report.opened, std::vector<std::string>{lib});
  ASSERT_NE(r.report.last_message(), nullptr);
  EXPECT_EQ(r.report.last_message()->kind, Msg::kTransferred);
}

// How a run ended: the message kind with its arguments, the range a number was refused
// with, the driver found missing, and sample data named for the PCM driver.
TEST(PlayerReport, HowARunEnded) {
  struct Case {
    std::string label;
    std::vector<std::string> residents;
    std::string file;
    std::vector<uint8_t> bytes;
    std::vector<std::string> args;
    int code;
    Msg last;
    std::vector<std::string> last_args;
    std::string driver;
  };
  const std::vector<uint8_t> lib =
      lib_archive({{"A.M", pmd_song(100, 1)}, {"B.M", pmd_song(100, 2)}});
  const Case cases[] = {
      {"out of range", {}, "game.lib", lib, {"game.lib", "3"}, 5, Msg::kSongRange, {"1", "2"}, ""},
      {"driver missing",
       {},
       "song.m",
       pmd_song(),
       {"song.m"},
       2,
       Msg::kDriverMissing,
       {"PMD.COM"},
       "PMD.COM"},
      {"not supported",
       {},
       "notes.txt",
       std::vector<uint8_t>(40, 'x'),
       {"notes.txt"},
       1,
       Msg::kNotSupported,
       {"notes.txt"},
       ""},
      {"sample data",
       {"pmd", "pps"},
       "kit.pps",
       pps_packed(pps_samples(100)),
       {"kit.pps"},
       0,
       Msg::kTransferred,
       {"kit.pps", ""},
       std::string(kPpsDriverName)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    World w;
    for (const std::string& name : c.residents) w.load(name);
    w.write_file(c.file, c.bytes);
    const Reported r = run(w, c.args);
    EXPECT_EQ(r.code, c.code) << r.out;
    EXPECT_EQ(r.report.driver, c.driver);
    ASSERT_NE(r.report.last_message(), nullptr);
    EXPECT_EQ(r.report.last_message()->kind, c.last);
    std::vector<std::string> args = r.report.last_message()->args;
    if (c.last == Msg::kTransferred) args.back().clear();  // the byte count varies
    EXPECT_EQ(args, c.last_args);
    if (c.last == Msg::kSongRange) {
      ASSERT_TRUE(r.report.song_range.has_value());
      EXPECT_EQ(r.report.song_range->low, 1);
      EXPECT_EQ(r.report.song_range->high, 2);
    }
  }
}

// A song's comment: each line noted without a title line.
TEST(PlayerReport, CommentLines) {
  World w{"fmp"};
  std::vector<uint8_t> comment = {'o', 'n', 'e', 0x0D, 0x0A, 't', 'w', 'o', 0x00};
  w.write_file("song.opi", fmp_song(FmpSongLayout{.comment = comment}));
  const Reported r = run(w, {"song.opi"});
  ASSERT_EQ(r.code, 0) << r.out;
  std::vector<std::string> texts;
  for (const PlayerReport::Title& t : r.report.titles) {
    EXPECT_FALSE(t.line.has_value());
    if (!t.text.empty()) texts.push_back(t.text);
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"one", "two"}));
}

}  // namespace
}  // namespace tavik::test
