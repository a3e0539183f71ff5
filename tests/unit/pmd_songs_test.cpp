// PMD.COM songs: plain songs and banks (row 49), the packed forms (rows 42, 45, 47, 48),
// the driver's file-name field and the memo lines.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/builders/pmd.h"
#include "tests/support/world.h"
#include "tests/unit/pmd_test_util.h"

namespace tavik::test {
namespace {

// A file beginning 1Ah 00h lacks the song's first byte and goes one byte into the buffer;
// the driver plays from the buffer's start.
TEST(PmdPlainSong, FileWithoutFirstByteGoesOneByteIn) {
  PmdSongLayout layout;
  layout.memos = pmd_memos("", {"Shifted"});
  const auto song = pmd_song(layout);
  const std::vector<uint8_t> cut(song.begin() + 1, song.end());
  struct Case {
    std::vector<uint8_t> file;
    std::vector<uint8_t> held;
  };
  const Case cases[] = {{song, song}, {cut, joined({0x00}, cut)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file.size());
    World w{"pmd"};
    const RunResult r = w.play("song.m", c.file);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, banner() + pmd_lines() + "\n" + transfer_line("song.m", c.file.size()) +
                         memo_block({"Shifted"}));
    expect_holds(w, "pmd", c.held);
  }
}

TEST(PmdPlainBank, SongNOfTheBank) {
  const std::vector<std::vector<uint8_t>> songs = {pmd_song(200, 1), pmd_song(340, 2),
                                                   pmd_song(150, 3)};
  const PmdBank bank = pmd_plain_bank(songs);
  struct Case {
    std::vector<std::string> number;
    int code;
  };
  const Case cases[] = {{{"2"}, 0}, {{"3"}, 0}, {{}, 5}, {{"4"}, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number.empty() ? "none" : c.number[0]);
    World w{"pmd"};
    w.write_file("bank.m", bank.file);
    std::vector<std::string> args = {"bank.m"};
    args.insert(args.end(), c.number.begin(), c.number.end());
    const RunResult r = w.tavik(args);
    EXPECT_EQ(r.code, c.code);
    if (c.code != 0) {
      EXPECT_EQ(r.out, banner() + archive_line() + range_line(1, 3));
      EXPECT_TRUE(calls_on(w.machine, 0x60).empty());
      continue;
    }
    const size_t n = std::stoul(c.number[0]);
    const auto expected = bank.song_bytes(n);
    EXPECT_EQ(r.out, banner() + archive_line() + pmd_lines() + "\n" +
                         transfer_line("bank.m", expected.size()));
    expect_holds(w, "pmd", expected);
  }
}

// Each packed form unpacks into PMD's buffer, named in the transfer line by the file (or,
// for an entry of a disk library, by entry_name).
TEST(PmdPackedSong, EveryPackedFormUnpacksIntoTheBuffer) {
  PmdSongLayout layout;
  layout.body = 900;
  layout.memos = pmd_memos("", {"Packed"});
  const auto song = pmd_song(layout);
  const auto other = pmd_song(500, 9);
  const PmdBank bank = pmd_packed_bank({other, song, pmd_song(300, 10)});
  const PackedFile single = pmd_packed_single(other);
  std::vector<uint8_t> disk_song = {0xFF, 0xE5, 0xFF};
  disk_song = joined(disk_song, other);

  struct Case {
    std::string what, name;
    std::vector<uint8_t> file;
    std::vector<std::string> number;
    std::string head;   // before the PMD lines
    std::string shown;  // the name in the transfer line
    std::vector<uint8_t> unpacked;
    std::vector<std::string> memos;
  };
  const Case cases[] = {
      {"0F 00 3C 0A bank",
       "bank.pmd",
       bank.file,
       {"2"},
       archive_line(),
       "bank.pmd",
       song,
       {"Packed"}},
      {"0F 00 3C 0A single", "one.pmd", single.file, {}, "", "one.pmd", single.unpacked, {}},
      {"eLZ0", "song.lz", pmd_elz0(song), {}, "", "song.lz", song, {"Packed"}},
      {"FF E5 FF", "song.lz", pmd_ffe5ff(song), {}, "", "song.lz", song, {"Packed"}},
      {"FF E5 FF, disk library",
       "disk_a.lib",
       pmd_ffe5ff(disk_song, true),
       {},
       "",
       "         : ",
       disk_song,
       {}},
      {"LZ 1A", "song.lz", pmd_lz1a(song), {}, "", "song.lz", song, {"Packed"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    World w{"pmd"};
    w.write_file(c.name, c.file);
    std::vector<std::string> args = {c.name};
    args.insert(args.end(), c.number.begin(), c.number.end());
    const RunResult r = w.tavik(args);
    EXPECT_EQ(r.code, 0);
    const size_t packed = c.number.empty() ? c.file.size() : bank.song_bytes(2).size();
    EXPECT_EQ(r.out, banner() + c.head + pmd_lines() + "\n" + transfer_line(c.shown, packed) +
                         memo_block(c.memos));
    expect_holds(w, "pmd", c.unpacked);
  }
}

// The driver is told the name after its last backslash, at most 12 characters of it.
TEST(PmdFinish, DriverIsToldThePlainFileName) {
  struct Case {
    std::string arg, told;
  };
  const Case cases[] = {
      {"sub\\song.m", "song.m"},
      {"sub\\deeper\\song.m", "song.m"},
      {"averylongname.m", "averylongnam"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arg);
    World w{"pmd"};
    std::filesystem::create_directories(w.dir() / "sub" / "deeper");
    std::string host = c.arg;
    for (char& ch : host)
      if (ch == '\\') ch = '/';
    const auto song = pmd_song(120, 5);
    w.write_file(host, song);
    const RunResult r = w.tavik({c.arg});
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(w.record("pmd").file, c.told);
    // The field holds the name and its NUL, and the byte after the field is untouched.
    const auto calls = calls_on(w.machine, 0x60);
    ASSERT_GE(calls.size(), 3u);
    const FarPtr field(calls[2].out.ds, calls[2].out.dx);
    EXPECT_EQ(w.machine.mem.read_cstring(field, 40), c.told);
    EXPECT_EQ(w.machine.mem.read8(field + 13), 0x00);
  }
}

// Memo lines as the driver finds them in the song: the index for AL = k moves with the
// compiler version; a null address ends them; empty texts print nothing; at most twelve.
TEST(PmdFinish, MemoLines) {
  std::vector<std::string> fourteen;
  for (int i = 1; i <= 14; ++i) fourteen.push_back("line " + std::to_string(i));
  struct Case {
    std::string what;
    uint8_t compiler;
    bool fe;
    PmdMemoTable table;
    std::vector<std::string> printed;  // memo lines 1.., "" for one that prints nothing
    int asked;                         // AH=1Dh calls for the lines
  };
  const Case cases[] = {
      {"no memo table", 0x00, false, {}, {}, 1},
      {"V 40h: AL is the index", 0x40, false, {"pcm.pvi", "Title", "Who"}, {"Title", "Who"}, 3},
      {"V 41h without FEh", 0x41, false, {"pcm.pvi", "Title"}, {}, 1},
      {"V 45h: one name before", 0x45, true, {"a.pps", "pcm.pvi", "Title"}, {"Title"}, 2},
      {"V 48h", 0x48, true, pmd_memos("", {"T", "C", "A", "M"}), {"T", "C", "A", "M"}, 5},
      {"a null entry ends them",
       0x48,
       true,
       {"", "", "", "T", std::nullopt, "after the end"},
       {"T"},
       2},
      {"empty texts print nothing", 0x48, true, pmd_memos("", {"T", "", "A"}), {"T", "", "A"}, 4},
      {"at most twelve",
       0x48,
       true,
       pmd_memos("", fourteen),
       {fourteen.begin(), fourteen.begin() + 12},
       12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    World w{"pmd"};
    PmdSongLayout layout;
    layout.compiler = c.compiler;
    layout.fe_mark = c.fe;
    layout.memos = c.table;
    const auto song = pmd_song(layout);
    const RunResult r = w.play("song.m", song);
    EXPECT_EQ(r.code, 0);
    std::string memos;
    for (size_t k = 0; k < c.printed.size(); ++k)
      if (!c.printed[k].empty()) memos += memo_line(static_cast<int>(k + 1), c.printed[k]);
    if (!memos.empty()) memos = "\n" + memos;
    EXPECT_EQ(r.out, banner() + pmd_lines() + "\n" + transfer_line("song.m", song.size()) + memos);
    EXPECT_EQ(ah_of(calls_on(w.machine, 0x60)), pmd_played_calls(c.asked));
  }
}

TEST(PmdDriver, MissingOrOlderDriverIsRefused) {
  struct Case {
    std::string what;
    bool load, old;
    std::vector<uint8_t> file;
    std::string message;
    int code;
  };
  const auto song = pmd_song(100, 6);
  const Case cases[] = {
      {"plain, no driver", false, false, song, missing_line("PMD.COM"), 2},
      {"plain, older driver", true, true, song, red("最新版の PMD.COM をご用意ください"), 11},
      {"packed, older driver", true, true, pmd_lz1a(song), red("最新版の PMD.COM をご用意ください"),
       11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    World w;
    if (c.load)
      w.load("pmd", c.old ? std::map<std::string, std::string>{{"old", ""}}
                          : std::map<std::string, std::string>{});
    const RunResult r = w.play("song.m", c.file);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.out, banner() + data_line("PMD.COM") + c.message);
    EXPECT_TRUE(calls_on(w.machine, 0x60).empty());
  }
}

}  // namespace
}  // namespace tavik::test
