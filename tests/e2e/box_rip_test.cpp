// tavikbox list and rip as a user runs them: on the built programs, beside a saved machine
// that they must leave as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/builders/chain_fixtures.h"
#include "tests/builders/cmd.h"
#include "tests/builders/fmp.h"
#include "tests/builders/fmp3.h"
#include "tests/builders/mmd.h"
#include "tests/builders/mmdr.h"
#include "tests/builders/music_archives.h"
#include "tests/builders/play5_fmx.h"
#include "tests/builders/pmd.h"
#include "tests/support/host_files.h"
#include "tests/support/tools.h"

namespace tavik::test {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

std::vector<fs::path> files_in(const fs::path& dir) {
  std::vector<fs::path> out;
  for (const fs::directory_entry& e : fs::directory_iterator(dir)) out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

// The song a fixture's run plays, as tavikbox dump writes it after playing it by hand.
std::vector<uint8_t> played_by_hand(Tools& t, const ChainFixture& f) {
  EXPECT_EQ(t.box({"reset"}).code, 0);
  for (const FixtureStandin& s : f.standins) {
    std::vector<std::string> args = {"load", s.name};
    for (const auto& [key, value] : s.options) {
      args.push_back("--" + key);
      if (!value.empty()) args.push_back(value);
    }
    EXPECT_EQ(t.box(args).code, 0) << s.name;
  }
  if (f.taviksp) {
    EXPECT_EQ(t.taviksp({"65520"}).code, 0);
  }
  std::vector<std::string> args = {f.name};
  if (f.song != 0) args.push_back(std::to_string(f.song));
  EXPECT_EQ(t.tavik(args).code, f.code);
  EXPECT_EQ(t.box({"dump", f.holder, "hand.bin"}).code, 0);
  return t.read_file("hand.bin");
}

// For one game file of every row: list names the row, the driver and the song count, and
// rip writes the song exactly as tavikbox dump gives it after playing it by hand, without
// touching the saved machine.
TEST(BoxRip, EveryFormatAsPlayedByHand) {
  for (const ChainFixture& f : chain_fixtures()) {
    SCOPED_TRACE("row " + std::to_string(f.row) + " " + f.name);
    Tools t;
    t.write_file(f.name, f.bytes);
    for (const auto& [name, bytes] : f.companions) t.write_file(name, bytes);
    std::vector<uint8_t> by_hand;
    if (!f.holder.empty()) by_hand = played_by_hand(t, f);
    const std::vector<uint8_t> machine = read_bytes(t.machine_path());

    const ProcessResult listed = t.box({"list", "--json", f.name});
    ASSERT_EQ(listed.code, 0) << listed.err;
    const json j = json::parse(listed.out).at(0);
    EXPECT_EQ(j["row"], f.row);
    EXPECT_EQ(j["song_count"], f.songs);
    const json& song = j["songs"].at(f.song == 0 ? 0 : f.song - 1);
    if (!f.driver.empty()) {
      EXPECT_EQ(song["driver"], f.driver);
    }
    EXPECT_EQ(song["plays"], f.code == 0);

    std::vector<std::string> args = {"rip", f.name};
    if (f.song != 0) args.push_back(std::to_string(f.song));
    args.insert(args.end(), {"-o", "out"});
    const ProcessResult ripped = t.box(args);
    if (f.holder.empty()) {
      // A hint names no song: asked for by name, it fails with the player's message.
      EXPECT_EQ(ripped.code, 1);
      EXPECT_NE(ripped.out.find(": failed: "), std::string::npos) << ripped.out;
      EXPECT_TRUE(fs::is_empty(t.work_dir() / "out"));
    } else {
      EXPECT_EQ(ripped.code, 0) << ripped.out;
      // The song, and beside it the sample files it asks for (here as the files hold them).
      std::vector<fs::path> songs;
      for (const fs::path& p : files_in(t.work_dir() / "out")) {
        auto companion = std::find_if(f.companions.begin(), f.companions.end(),
                                      [&](const auto& c) { return c.first == p.filename(); });
        if (companion == f.companions.end())
          songs.push_back(p);
        else
          EXPECT_EQ(read_bytes(p), companion->second) << p;
      }
      ASSERT_EQ(songs.size(), 1u) << ripped.out;
      EXPECT_EQ(read_bytes(songs[0]), by_hand) << songs[0];
    }
    EXPECT_EQ(read_bytes(t.machine_path()), machine);
  }
}

// A directory of 200 game files of many kinds, listed and ripped in one command each.
struct GameDirectory {
  std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
  size_t songs = 0;    // that rip writes
  size_t failed = 0;   // songs the player refuses
  size_t skipped = 0;  // files that are no music

  void song(std::string name, std::vector<uint8_t> bytes) {
    files.emplace_back(std::move(name), std::move(bytes));
    ++songs;
  }
};

GameDirectory two_hundred_files() {
  GameDirectory d;
  auto numbered = [](const char* stem, int i, const char* ext) {
    char b[32];
    std::snprintf(b, sizeof b, "%s%03d%s", stem, i, ext);
    return std::string(b);
  };
  for (int i = 1; i <= 40; ++i) {
    PmdSongLayout layout;
    layout.memos = pmd_memos(i % 4 == 0 ? "voice.pps" : "", {"PMD song " + std::to_string(i)});
    layout.seed = static_cast<uint32_t>(i);
    d.song(numbered("p", i, ".m"), pmd_song(layout));
  }
  for (int i = 1; i <= 30; ++i) {
    FmpSongLayout layout;
    layout.comment = fmp_comment({"FMP song " + std::to_string(i)});
    layout.seed = static_cast<uint32_t>(100 + i);
    d.song(numbered("f", i, ".opi"), fmp_song(layout));
  }
  for (int i = 1; i <= 30; ++i)
    d.song(numbered("d", i, ".mmd"), mmd_song("MMD " + std::to_string(i), 400, 200 + i));
  for (int i = 1; i <= 20; ++i)
    d.song(numbered("c", i, ".kzd"), cmd_song(300 + i, static_cast<uint8_t>(i)));
  for (int i = 1; i <= 20; ++i)
    d.song(numbered("w", i, ".dat"), music60_song(300 + i, static_cast<uint8_t>(i)));
  for (int i = 1; i <= 10; ++i) {
    d.files.emplace_back(
        numbered("g", i, ".lib"),
        lib_archive({{numbered("L", i, "A.M"), pmd_song(250, 300 + i)},
                     {numbered("L", i, "B.OPI"), fmp_song(FmpSongLayout{.comment = {0x00}})}}));
    d.songs += 2;
  }
  for (int i = 1; i <= 10; ++i) {
    d.files.emplace_back(numbered("k", i, ".kak"),
                         kaky_archive({{numbered("K", i, "A.M"), play5_song(300, uint8_t(i))},
                                       {numbered("K", i, "B.M"), play5_song(320, uint8_t(i))}}));
    d.songs += 2;
  }
  for (int i = 1; i <= 10; ++i) d.song(numbered("r", i, ".md"), mmdr_song(12, 300, 400 + i).file);
  for (int i = 1; i <= 10; ++i) d.song(numbered("f3_", i, ".mfm"), fmp3_plain_song(500, 500 + i));
  for (int i = 1; i <= 9; ++i) {
    d.files.emplace_back(numbered("notes", i, ".txt"), std::vector<uint8_t>(50, 0x20));
    ++d.skipped;
  }
  d.files.emplace_back("voice.pps", pps_samples(400));  // plain samples are no music file
  ++d.skipped;
  // Decoding to more than the taviksp buffer holds: the player refuses them.
  for (int i = 1; i <= 4; ++i) {
    d.files.emplace_back(numbered("big", i, ".hfm"),
                         fmp3_tree(fmp3_plain_song(300, 600 + i), 65530 + i));
    ++d.failed;
  }
  for (int i = 1; i <= 6; ++i) d.song(numbered("v", i, ".mdv"), mdrv98_song(400, uint8_t(i)));
  return d;
}

TEST(BoxRip, DirectoryOfTwoHundredFiles) {
  const GameDirectory d = two_hundred_files();
  ASSERT_EQ(d.files.size(), 200u);
  Tools t;
  for (const auto& [name, bytes] : d.files) t.write_file("games/" + name, bytes);
  ASSERT_EQ(t.box({"load", "pmd"}).code, 0);
  const std::vector<uint8_t> machine = read_bytes(t.machine_path());

  const ProcessResult text = t.box({"list", "-r", "games"});
  EXPECT_EQ(text.code, 0) << text.err;
  const ProcessResult listed = t.box({"list", "-r", "--json", "games"});
  ASSERT_EQ(listed.code, 0) << listed.err;
  const json j = json::parse(listed.out);
  ASSERT_EQ(j.size(), 200u);
  size_t playing = 0, files_shown = 0;
  for (const json& f : j) {
    if (text.out.find(f["file"].get<std::string>() + ": ") != std::string::npos) ++files_shown;
    for (const json& s : f["songs"]) playing += s["plays"].get<bool>() ? 1 : 0;
  }
  EXPECT_EQ(files_shown, 200u);
  EXPECT_EQ(playing, d.songs);

  const ProcessResult ripped = t.box({"rip", "games", "-o", "ripped"});
  EXPECT_EQ(ripped.code, 1);  // the refused ones
  const std::string summary = "ripped " + std::to_string(d.songs) + " songs into ripped, " +
                              std::to_string(d.failed) + " failed, " + std::to_string(d.skipped) +
                              " skipped\n";
  EXPECT_NE(ripped.out.find(summary), std::string::npos)
      << ripped.out.substr(ripped.out.size() - 600);
  EXPECT_NE(ripped.out.find("  games/big001.hfm: the song needs a taviksp buffer of 65531 bytes\n"),
            std::string::npos);
  // The songs, and the one sample file that several of them ask for, written once.
  EXPECT_EQ(files_in(t.work_dir() / "ripped").size(), d.songs + 1);
  // Songs asking for samples beside them say whether they are there.
  EXPECT_NE(ripped.out.find("games/p004.m: PMD.COM -> ripped/p004.m ("), std::string::npos);
  EXPECT_NE(ripped.out.find("    PPS voice.pps: -> ripped/voice.pps (400 bytes)\n"),
            std::string::npos);

  EXPECT_EQ(read_bytes(t.machine_path()), machine);
  const ProcessResult status = t.box({"status", "--json"});
  EXPECT_EQ(json::parse(status.out)["residents"][0]["state"], "idle");
}

}  // namespace
}  // namespace tavik::test
