// FMP.COM songs (row 4): the version rules of the two editions, the song by name or from
// memory, the full path the driver is given, and the comment text.
#include <gtest/gtest.h>

#include <filesystem>

#include "machine/text/cp932.h"
#include "player/handlers/fmp.h"
#include "tests/builders/fmp.h"
#include "tests/support/world.h"
#include "tests/unit/pmd_test_util.h"

namespace tavik::test {
namespace {

std::map<std::string, std::string> fmp_options(int version, const std::string& revision = "") {
  std::map<std::string, std::string> o = {{"version", std::to_string(version)}};
  if (!revision.empty()) o["revision"] = revision;
  return o;
}

// The path the current directory gives a plain name: "c:\" + the directory + "\".
std::string current_prefix(World& w) {
  const std::string dir = w.machine.dos.current_directory();
  return "c:\\" + dir + (dir.empty() ? "" : "\\");
}

TEST(FmpSong, VersionRulesOfTheTwoEditions) {
  struct Case {
    bool extend;
    int version;
    std::string revision;
    std::string shown;  // the display name, or "" when refused
    int play_ax;        // 0002h by name, 0003h from memory
  };
  const Case cases[] = {
      {true, 426, "", "", 0},
      {true, 427, "", "FMP.COM ver4.27", 0x0002},
      {true, 427, "a", "FMP.COM ver4.27a", 0x0002},
      {false, 699, "", "FMP.COM ver6.99", 0x0002},
      {false, 700, "", "", 0},
      {true, 700, "", "FMP.COM ver7.00", 0x0003},
      {true, 1234, "", "FMP.COM ver1.23", 0x0003},
      {false, 99, "", "FMP.COM ver9.9", 0x0002},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.version) + (c.extend ? " Extend" : " Standard"));
    World w{{"fmp", fmp_options(c.version, c.revision)}};
    FmpSongLayout layout;
    layout.extend = c.extend;
    layout.comment = {0x00};
    const auto song = fmp_song(layout);
    const RunResult r = w.play("song.opi", song);
    const std::string edition = c.extend ? "FMP.COM(Extend)" : "FMP.COM(Standard)";
    if (c.shown.empty()) {
      EXPECT_EQ(r.code, 2);
      EXPECT_EQ(r.out, banner() + data_line(edition) + missing_line(edition));
      EXPECT_TRUE(calls_on(w.machine, 0xD2).empty());
      continue;
    }
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, banner() + data_line(edition) + resident_line(c.shown) + "\n" +
                         transfer_line("song.opi", song.size()));
    EXPECT_EQ(ax_of(calls_on(w.machine, 0xD2)), (std::vector<int>{0x0000, c.play_ax}));
    const ResidentRecord& rec = w.record("fmp");
    EXPECT_EQ(rec.state, "playing");
    EXPECT_EQ(rec.song, song);
    EXPECT_EQ(rec.file.has_value(), c.play_ax == 0x0002);
    // The vector comes from DOS first.
    ASSERT_FALSE(w.machine.call_log.empty());
    EXPECT_EQ(w.machine.call_log[0].int_no, 0x21);
    EXPECT_EQ(w.machine.call_log[0].in.ax, 0x35D2);
  }
}

TEST(FmpSong, NoDriverIsRefused) {
  World w;
  FmpSongLayout layout;
  layout.extend = true;
  const RunResult r = w.play("song.opi", fmp_song(layout));
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.out, banner() + data_line("FMP.COM(Extend)") + missing_line("FMP.COM(Extend)"));
}

// Files of 65,535 bytes or more are never tried as FMP data.
TEST(FmpSong, SizeGate) {
  for (size_t size : {size_t{65534}, size_t{65535}}) {
    SCOPED_TRACE(size);
    World w{"fmp"};
    FmpSongLayout layout;
    layout.comment = {0x00};
    layout.pad_to = size;
    const RunResult r = w.play("big.opi", fmp_song(layout));
    if (size == 65535) {
      EXPECT_EQ(r.code, 1);
      EXPECT_EQ(r.out, banner() + unsupported_line("big.opi"));
    } else {
      EXPECT_EQ(r.code, 0);
      EXPECT_EQ(r.out, banner() + data_line("FMP.COM(Standard)") +
                           resident_line("FMP.COM ver4.27") + "\n" +
                           transfer_line("big.opi", size));
    }
  }
}

// Data too short for its header, or whose header lies past its end, is not FMP data.
TEST(FmpSong, HeaderOutsideTheDataIsNotFmp) {
  const std::vector<std::vector<uint8_t>> files = {
      {0x02, 0x00, 'F', 'M'},
      {0x10, 0x00, 'F', 'M', 'C', 0x20, 0x00},
      {0xFF, 0xFF, 'F', 'M', 'C', 0x20, 0x00, 0x41},
  };
  for (const auto& file : files) {
    World w{"fmp"};
    const RunResult r = w.play("x.opi", file);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, banner() + unsupported_line("x.opi"));
  }
}

// The driver loads the song itself from its full path: the current drive and directory
// put in front of a name without them.
TEST(FmpSong, DriverGetsTheFullPath) {
  struct Case {
    std::string arg, host;
  };
  const Case cases[] = {{"song.opi", "song.opi"}, {"sub\\song.opi", "sub/song.opi"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arg);
    World w{"fmp"};
    const auto song = fmp_song({});
    std::filesystem::create_directories(w.dir() / "MUSIC" / "sub");
    w.write_file("MUSIC/" + c.host, song);
    std::filesystem::current_path(w.dir() / "MUSIC");
    const std::string expected = current_prefix(w) + c.arg;
    ASSERT_TRUE(expected.ends_with("\\MUSIC\\" + c.arg)) << expected;
    const RunResult r = w.tavik({c.arg});
    EXPECT_EQ(r.code, 0) << r.out;
    const ResidentRecord& rec = w.record("fmp");
    EXPECT_EQ(rec.file, cp932_to_utf8_lossy(expected));
    EXPECT_EQ(rec.song, song);
  }
}

TEST(FmpPath, FullDosPath) {
  struct Case {
    std::string name;
    char drive;
    std::string current, path;
  };
  const Case cases[] = {
      {"song.opi", 'b', "MUSIC", "b:\\MUSIC\\song.opi"},
      {"sub\\song.opi", 'b', "MUSIC", "b:\\MUSIC\\sub\\song.opi"},
      {"\\other\\song.opi", 'b', "MUSIC", "b:\\other\\song.opi"},
      {"song.opi", 'b', "", "b:\\song.opi"},
      {"sub\\song.opi", 'b', "", "b:\\sub\\song.opi"},
      {"a:song.opi", 'a', "GAMES\\X", "a:\\GAMES\\X\\song.opi"},
      {"a:\\song.opi", 'a', "GAMES", "a:\\song.opi"},
      {"sub/song.opi", 'c', "MUSIC", "c:\\MUSIC\\sub/song.opi"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(full_dos_path(c.name, c.drive, c.current), c.path);
  }
  EXPECT_EQ(drive_of("b:song.opi"), 'b');
  EXPECT_EQ(drive_of("song.opi"), 0);
}

// The comment: at most three CR-ended lines or up to its NUL, the control bytes a console
// would act on removed, framed by two rules.
TEST(FmpComment, ThreeLinesWithoutControlBytes) {
  struct Case {
    std::string what;
    std::vector<uint8_t> comment;
    size_t body;
    std::string shown;  // "" when nothing is printed
  };
  const Case cases[] = {
      {"starts with NUL", {0x00, 'x', 0x0D}, 100, ""},
      {"two BELs",
       fmp_comment({"A\x07\x07"
                    "B",
                    "two", "three"}),
       100, "AB\rtwo\rthree\r\n"},
      {"more than three lines", fmp_comment({"1", "2", "3", "4"}), 100, "1\r2\r3\r\n"},
      {"one line then NUL", fmp_comment({"only"}), 100, "only\r"},
      {"Shift-JIS text", fmp_comment({std::string(sj("曲のコメント"))}), 100,
       std::string(sj("曲のコメント")) + "\r"},
      {"what a console acts on",
       bytes_of(std::string("t\tab\x1b[1m\x01\x08\x0b\x0c\x0e\x1a\x1c\x1f\n\r") + '\0'), 100,
       "t\tab\x1b[1m\n\r"},
      {"runs to the end of the data", bytes_of("no end"), 0, "no end\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    World w{"fmp"};
    FmpSongLayout layout;
    layout.comment = c.comment;
    layout.body = c.body;
    const auto song = fmp_song(layout);
    const RunResult r = w.play("song.opi", song);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, banner() + data_line("FMP.COM(Standard)") + resident_line("FMP.COM ver4.27") +
                         "\n" + transfer_line("song.opi", song.size()) +
                         (c.shown.empty() ? "" : comment_block(c.shown)));
  }
}

}  // namespace
}  // namespace tavik::test
