// CMD.COM songs: single songs (row 51) and KZD song banks (row 50).
#include <gtest/gtest.h>

#include "tests/builders/cmd.h"
#include "tests/support/expect.h"
#include "tests/support/world.h"

namespace tavik::test {
namespace {

std::string played(const std::string& name, size_t bytes) {
  return found_lines("CMD.COM") + "\n" + transfer_line(name, bytes);
}

// The song CMD.COM holds after a run that played `expected`: the buffer call, the stop
// of the transfer, the start, and exactly those bytes.
void expect_cmd_played(World& w, const std::vector<uint8_t>& expected) {
  EXPECT_EQ(ah_of(calls_on(w.machine, 0x60)), (std::vector<int>{0x00, 0x02, 0x01}));
  expect_holds(w, "cmd", expected);
}

// 16384 bytes beginning "KZ" are a bank, one byte fewer a single song.
TEST(CmdSong, BankFromSixteenKilobytes) {
  struct Case {
    size_t size;
    std::vector<std::string> extra_args;
    int code;
    bool bank;
  };
  const Case cases[] = {
      {16383, {}, 0, false},
      {16384, {}, 5, true},
      {16384, {"1"}, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + (c.extra_args.empty() ? "" : " 1"));
    World w{"cmd"};
    const auto song = cmd_song(c.size, 2);
    w.write_file("song.kzd", song);
    std::vector<std::string> args = {"song.kzd"};
    args.insert(args.end(), c.extra_args.begin(), c.extra_args.end());
    const RunResult r = w.tavik(args);
    EXPECT_EQ(r.code, c.code);
    const std::string head = banner() + (c.bank ? archive_line() : "");
    if (c.code == 0) {
      EXPECT_EQ(r.out, head + played("song.kzd", c.size));
      expect_cmd_played(w, song);
    } else {
      EXPECT_EQ(r.out, head + range_line(1, 1));
    }
  }
}

// Twenty blocks, more than a table of fixed room would hold: every one is offered, and a
// song runs from its block's start to the next block's (or the end of the data).
TEST(CmdBank, SongNIsBlockN) {
  std::vector<std::vector<uint8_t>> blocks;
  for (int i = 0; i < 20; ++i) blocks.push_back(cmd_song(900 + 13 * i, static_cast<uint8_t>(i)));
  const auto bank = kzd_bank(blocks);
  for (int n : {1, 7, 20}) {
    SCOPED_TRACE(n);
    World w{"cmd"};
    const RunResult r = w.play("songs.kzd", bank, {std::to_string(n)});
    EXPECT_EQ(r.code, 0);
    const auto& block = blocks[static_cast<size_t>(n - 1)];
    EXPECT_EQ(r.out, banner() + archive_line() + played("songs.kzd", block.size()));
    expect_cmd_played(w, block);
  }
  for (const char* n : {"0", "21"}) {
    SCOPED_TRACE(n);
    World w{"cmd"};
    const RunResult r = w.play("songs.kzd", bank, {n});
    EXPECT_EQ(r.code, 5);
    EXPECT_EQ(r.out, banner() + archive_line() + range_line(1, 20));
    EXPECT_TRUE(calls_on(w.machine, 0x60).empty());
  }
}

// Only the first 98,304 bytes are searched for blocks, loaded in several reads that must
// each land at their own offsets (a marker straddles the first two reads); a block
// starting later is part of the song before it.
TEST(CmdBank, OnlyTheFirstBytesAreSearched) {
  const std::vector<std::vector<uint8_t>> blocks = {cmd_song(32767, 1), cmd_song(70000 - 32767, 2),
                                                    cmd_song(30000, 3), cmd_song(10000, 4)};
  const auto bank = kzd_bank(blocks);
  struct Case {
    const char* song;
    size_t from, count;
  };
  for (const Case& c : {Case{"2", 32767, 70000 - 32767}, Case{"3", 70000, 40000}}) {
    SCOPED_TRACE(c.song);
    World w{"cmd"};
    const RunResult r = w.play("long.kzd", bank, {c.song});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, banner() + archive_line() + played("long.kzd", c.count));
    expect_cmd_played(w, cmd_slice(bank, c.from, c.count));
  }
  World w{"cmd"};
  const RunResult r = w.play("long.kzd", bank, {"4"});
  EXPECT_EQ(r.code, 5);
  EXPECT_EQ(r.out, banner() + archive_line() + range_line(1, 3));
}

// bgm.kpn is a bank whatever its first bytes (here those of an EMI song); its blocks
// come in pairs and only the first of each pair is played, so five blocks offer two.
TEST(CmdBank, KpnBlocksComeInPairs) {
  std::vector<std::vector<uint8_t>> blocks = {{0x43, 0x4D, 0x91, 0x92, 0x93}};
  for (int i = 0; i < 5; ++i) blocks.push_back(cmd_song(400 + 50 * i, static_cast<uint8_t>(i)));
  const auto bank = kzd_bank(blocks);
  for (int n : {1, 2}) {
    SCOPED_TRACE(n);
    World w{"cmd"};
    const RunResult r = w.play("bgm.kpn", bank, {std::to_string(n)});
    EXPECT_EQ(r.code, 0);
    const auto& block = blocks[static_cast<size_t>(2 * n - 1)];  // blocks[0] is the prefix
    EXPECT_EQ(r.out, banner() + archive_line() + played("bgm.kpn", block.size()));
    expect_cmd_played(w, block);
  }
  World w{"cmd"};
  const RunResult r = w.play("bgm.kpn", bank, {"3"});
  EXPECT_EQ(r.code, 5);
  EXPECT_EQ(r.out, banner() + archive_line() + range_line(1, 2));
}

// A bank without a single block refuses every song number.
TEST(CmdBank, NoBlocksNoSongs) {
  for (size_t size : {size_t{500}, size_t{0}}) {
    SCOPED_TRACE(size);
    World w{"cmd"};
    const RunResult r = w.play("bgm.kpn", cmd_filler(size, 9), {"1"});
    EXPECT_EQ(r.code, 5);
    EXPECT_EQ(r.out, banner() + archive_line() + range_line(1, 0));
  }
}

}  // namespace
}  // namespace tavik::test
