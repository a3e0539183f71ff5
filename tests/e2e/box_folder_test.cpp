// A game folder from start to finish as a user meets it: listed, ripped (twice, and into
// the game's own directory), played with one command, and what a driver holds after a run
// that ended before the start; rip and dump never leave a cut file or replace one they
// must not.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "machine/text/cp932.h"
#include "tests/builders/cmd.h"
#include "tests/builders/fmp.h"
#include "tests/builders/mmd.h"
#include "tests/builders/play5_fmx.h"
#include "tests/builders/pmd.h"
#include "tests/e2e/reliability_util.h"
#include "tests/support/host_files.h"
#include "tests/support/tools.h"

namespace tavik::test {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

std::vector<uint8_t> bytes_of(const std::string& s) {
  return {s.begin(), s.end()};
}

// Every file in a directory with its bytes, by name.
std::map<std::string, std::vector<uint8_t>> contents(const fs::path& dir) {
  std::map<std::string, std::vector<uint8_t>> out;
  for (const fs::directory_entry& e : fs::directory_iterator(dir))
    out[e.path().filename().string()] = read_bytes(e.path());
  return out;
}

ino_t inode(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_ino;
}

std::vector<uint8_t> song_asking_for(const std::string& pps, const std::string& title,
                                     uint32_t seed) {
  PmdSongLayout layout;
  layout.memos = pmd_memos(pps, {title});
  layout.seed = seed;
  return pmd_song(layout);
}

// A game folder: one song shipped twice for two sound boards, a song asking for a sample
// file that lies beside it, a LIB archive of two songs and the sample file itself.
struct GameFolder {
  std::vector<uint8_t> st00_26 = pmd_song(300, 1);
  std::vector<uint8_t> st00_86 = pmd_song(320, 2);
  std::vector<uint8_t> field = song_asking_for("VOICE.PPS", "Field", 3);
  std::vector<uint8_t> voice = pps_samples(400, 4);
  std::vector<uint8_t> open = fmp_song(FmpSongLayout{.comment = {0x00}, .seed = 5});
  std::vector<uint8_t> end = pmd_song(250, 6);

  void write(Tools& t, const std::string& dir) const {
    t.write_file(dir + "/ST00.M26", st00_26);
    t.write_file(dir + "/ST00.M86", st00_86);
    t.write_file(dir + "/FIELD.M", field);
    t.write_file(dir + "/VOICE.PPS", voice);
    t.write_file(dir + "/GAME.LIB", lib_archive({{"OPEN.OPI", open}, {"END.M", end}}));
  }
};

// What a driver holds after playing a song by hand on a fresh machine.
std::vector<uint8_t> by_hand(Tools& t, const std::vector<std::string>& load,
                             const std::vector<std::string>& args, const std::string& holder) {
  EXPECT_EQ(t.box({"reset"}).code, 0);
  for (const std::string& name : load) EXPECT_EQ(t.box({"load", name}).code, 0) << name;
  const ProcessResult r = t.tavik(args);
  EXPECT_EQ(r.code, 0) << r.out;
  return bytes_of(t.box({"dump", holder, "-"}).out);
}

TEST(BoxFolder, ListedRippedTwiceAndAsPlayedByHand) {
  Tools t;
  const GameFolder g;
  g.write(t, "games");
  t.write_file("games/sub/NOTE.TXT", bytes_of("hello"));

  // -r walks the folder in name order, the sub-directory included.
  const ProcessResult listed = t.box({"list", "-r", "--json", "games"});
  ASSERT_EQ(listed.code, 0) << listed.err;
  const json files = json::parse(listed.out);
  std::vector<std::string> names;
  for (const json& f : files) names.push_back(f["file"]);
  EXPECT_EQ(names,
            (std::vector<std::string>{"games/FIELD.M", "games/GAME.LIB", "games/ST00.M26",
                                      "games/ST00.M86", "games/VOICE.PPS", "games/sub/NOTE.TXT"}));
  EXPECT_EQ(files[0]["size"], g.field.size());
  EXPECT_EQ(files[0]["song_count"], 1);
  EXPECT_EQ(files[0]["songs"][0]["samples"][0],
            json({{"kind", "PPS"},
                  {"name", "VOICE.PPS"},
                  {"found", false},
                  {"beside_song", true},
                  {"where", "found beside the song only: run tavik in its directory"}}));
  EXPECT_EQ(files[1]["song_count"], 2);
  EXPECT_EQ(files[5]["song_count"], 0);
  EXPECT_EQ(files[5]["songs"], json::array());

  // The first rip writes every song under its own name, the sample file beside its song,
  // and says that it did not go into the sub-directory.
  ProcessResult r = t.box({"rip", "games", "-o", "ripped"});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("games/sub: skipped: a directory (-r rips what it holds)\n"),
            std::string::npos)
      << r.out;
  const fs::path out = t.work_dir() / "ripped";
  const std::map<std::string, std::vector<uint8_t>> first = contents(out);
  std::vector<std::string> written;
  for (const auto& [name, bytes] : first) written.push_back(name);
  EXPECT_EQ(written, (std::vector<std::string>{"END.M", "FIELD.M", "OPEN.OPI", "ST00.M26",
                                               "ST00.M86", "VOICE.PPS"}))
      << r.out;
  EXPECT_EQ(first.at("VOICE.PPS"), g.voice);
  EXPECT_EQ(first.at("ST00.M26"), by_hand(t, {"pmd"}, {"games/ST00.M26"}, "pmd"));
  EXPECT_EQ(first.at("ST00.M86"), by_hand(t, {"pmd"}, {"games/ST00.M86"}, "pmd"));
  EXPECT_EQ(first.at("FIELD.M"), by_hand(t, {"pmd"}, {"games/FIELD.M"}, "pmd"));
  EXPECT_EQ(first.at("OPEN.OPI"), by_hand(t, {"fmp"}, {"games/GAME.LIB", "1"}, "fmp"));
  EXPECT_EQ(first.at("END.M"), by_hand(t, {"pmd"}, {"games/GAME.LIB", "2"}, "pmd"));
  std::map<std::string, ino_t> inodes;
  for (const auto& [name, bytes] : first) inodes[name] = inode(out / name);

  // The second rip overwrites nothing and names every clash.
  r = t.box({"rip", "games", "-o", "ripped"});
  EXPECT_EQ(r.code, 1);
  for (const char* name : {"END.M", "FIELD.M", "OPEN.OPI", "ST00.M26", "ST00.M86"})
    EXPECT_NE(r.out.find(std::string("ripped/") + name + " already exists (--force replaces it)"),
              std::string::npos)
        << name << "\n"
        << r.out;
  EXPECT_NE(r.out.find("ripped 0 songs into ripped, 5 failed"), std::string::npos) << r.out;
  for (const auto& [name, bytes] : first) EXPECT_EQ(inode(out / name), inodes[name]) << name;
  EXPECT_EQ(contents(out), first);

  // With --force each one is written again, whole.
  r = t.box({"rip", "--force", "--json", "games", "-o", "ripped"});
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(contents(out), first);
  for (const auto& [name, bytes] : first) EXPECT_NE(inode(out / name), inodes[name]) << name;
  const json j = json::parse(r.out);
  EXPECT_EQ(j["summary"],
            json({{"directory", "ripped"}, {"written", 5}, {"skipped", 2}, {"failed", 0}}));
  const json* field = nullptr;
  for (const json& s : j["songs"])
    if (s["file"] == "games/FIELD.M") field = &s;
  ASSERT_NE(field, nullptr);
  EXPECT_EQ((*field)["status"], "written");
  EXPECT_EQ((*field)["driver"], "PMD.COM");
  EXPECT_EQ((*field)["output"], "ripped/FIELD.M");
  EXPECT_EQ((*field)["bytes"], g.field.size());
  EXPECT_EQ((*field)["samples"][0]["output"], "ripped/VOICE.PPS");
  EXPECT_EQ((*field)["samples"][0]["status"], "written");
  EXPECT_EQ(j["songs"][1]["entry"], "OPEN.OPI");
  EXPECT_EQ(j["songs"][1]["number"], 1);
}

// rip DIR takes DIR's own files and says which sub-directories it left; -r goes into them.
TEST(BoxFolder, RipWalksSubDirectoriesWithR) {
  Tools t;
  t.write_file("games/A.M", pmd_song(300, 1));
  t.write_file("games/disk2/B.M", pmd_song(310, 2));
  ProcessResult r = t.box({"rip", "games", "-o", "flat"});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(r.out.substr(r.out.find("games/disk2")),
            "games/disk2: skipped: a directory (-r rips what it holds)\n"
            "ripped 1 song into flat, 1 skipped\n");
  EXPECT_EQ(contents(t.work_dir() / "flat").size(), 1u);

  r = t.box({"rip", "-r", "games", "-o", "deep"});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("games/disk2/B.M: PMD.COM -> deep/B.M ("), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("ripped 2 songs into deep\n"), std::string::npos) << r.out;
  EXPECT_EQ(contents(t.work_dir() / "deep").at("B.M"), pmd_song(310, 2));
}

// The player looks for a sample file in the current directory; list says the same, and
// the driver is told the song's plain name however the path was written.
TEST(BoxFolder, ListAndThePlayerAgreeOnSampleFiles) {
  const std::vector<uint8_t> song = song_asking_for("voice.pps", "Town", 7);
  const std::vector<uint8_t> voice = pps_samples(300, 8);
  {
    SCOPED_TRACE("from the parent directory");
    Tools t;
    t.write_file("games/sub/SONG.M", song);
    t.write_file("games/sub/voice.pps", voice);
    const ProcessResult listed = t.box({"list", "games/sub/SONG.M"});
    EXPECT_NE(listed.out.find("samples: PPS voice.pps (found beside the song only: run tavik in "
                              "its directory)"),
              std::string::npos)
        << listed.out;
    ASSERT_EQ(t.box({"load", "pmd"}).code, 0);
    ASSERT_EQ(t.box({"load", "pps"}).code, 0);
    EXPECT_EQ(t.tavik({"games/sub/SONG.M"}).code, 6);
    // Without the PCM driver the song plays, and PMD was told "song.m".
    ASSERT_EQ(t.box({"unload", "pps"}).code, 0);
    EXPECT_EQ(t.tavik({"games/sub/SONG.M"}).code, 0);
    const json status = json::parse(t.box({"status", "--json"}).out);
    EXPECT_EQ(status["residents"][0]["file"], "song.m");
  }
  {
    SCOPED_TRACE("from the song's directory");
    Tools t;
    t.write_file("SONG.M", song);
    t.write_file("voice.pps", voice);
    EXPECT_NE(t.box({"list", "SONG.M"}).out.find("samples: PPS voice.pps (found)"),
              std::string::npos);
    ASSERT_EQ(t.box({"load", "pmd"}).code, 0);
    ASSERT_EQ(t.box({"load", "pps"}).code, 0);
    EXPECT_EQ(t.tavik({"SONG.M"}).code, 0);
    EXPECT_EQ(bytes_of(t.box({"dump", "pps", "-"}).out), voice);
  }
}

// A run that copies a song and ends before the start (a missing sample or tone file)
// leaves the driver holding that song; a song longer than the buffer is held cut.
TEST(BoxFolder, WhatADriverHoldsWithoutAStart) {
  {
    SCOPED_TRACE("missing sample file");
    Tools t;
    const std::vector<uint8_t> song = song_asking_for("gone.pps", "Gone", 9);
    t.write_file("song.m", song);
    ASSERT_EQ(t.box({"load", "pmd"}).code, 0);
    ASSERT_EQ(t.box({"load", "pps"}).code, 0);
    EXPECT_EQ(t.tavik({"song.m"}).code, 6);
    const json pmd = json::parse(t.box({"status", "--json"}).out)["residents"][0];
    EXPECT_EQ(pmd["bytes"], song.size());
    EXPECT_EQ(pmd["state"], "stopped");
    EXPECT_EQ(pmd["file"], "song.m");
    EXPECT_EQ(bytes_of(t.box({"dump", "pmd", "-"}).out), song);
  }
  {
    SCOPED_TRACE("missing tone file");
    Tools t;
    const std::vector<uint8_t> song = emi_song(700, 3);
    t.write_file("song.emi", song);
    t.write_file(emi_tones()[0].name, emi_tone(100, 1));
    ASSERT_EQ(t.box({"load", "emi"}).code, 0);
    ASSERT_EQ(t.taviksp({"65520"}).code, 0);
    EXPECT_EQ(t.tavik({"song.emi"}).code, 6);
    EXPECT_EQ(bytes_of(t.box({"dump", "emi", "-"}).out), song);
  }
  {
    SCOPED_TRACE("a buffer of 100 bytes");
    // The player copies the whole song to the buffer's address, over the control block
    // behind it: a machine with a broken arena is never saved.
    Tools t;
    const std::vector<uint8_t> song = pmd_song(1021 - 40, 10);
    t.write_file("song.m", song);
    ASSERT_EQ(t.box({"load", "pmd", "--buffer", "100"}).code, 0);
    const std::vector<uint8_t> machine = t.read_file(t.machine_path().string());
    const ProcessResult r = t.tavik({"song.m"});
    EXPECT_EQ(r.code, 125);
    EXPECT_TRUE(
        r.err.starts_with("tavik: the machine's memory arena is damaged (the memory "
                          "control block at 0209h is broken, after a block of PMD)"))
        << r.err;
    EXPECT_EQ(t.read_file(t.machine_path().string()), machine);
  }
}

// One command loads what the song needs on a fresh machine and plays it; the machine ends
// as loading and playing by hand leaves it.
TEST(BoxFolder, PlayInOneCommand) {
  struct Case {
    std::string name;
    std::vector<uint8_t> bytes;
    std::vector<std::string> by_hand;  // what a user loads ("taviksp" for the buffer)
    std::string loaded_line;
  };
  const Case cases[] = {
      {"FIELD.M",
       song_asking_for("VOICE.PPS", "Field", 11),
       {"pmd", "pps"},
       "tavikbox: loaded pmd and pps\n"},
      {"TOWN.OPI",
       fmp_song(FmpSongLayout{.comment = {0x00}, .seed = 12}),
       {"fmp"},
       "tavikbox: loaded fmp\n"},
      {"BATTLE.MMD", mmd_elz0(mmd_song("Battle", 600, 13)), {"mmd"}, "tavikbox: loaded mmd\n"},
      {"SONG.EMI", emi_song(600, 14), {"emi", "taviksp"}, "tavikbox: loaded emi and taviksp\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tools play, hand;
    for (Tools* t : {&play, &hand}) {
      t->write_file(c.name, c.bytes);
      t->write_file("VOICE.PPS", pps_samples(200, 14));
      for (const EmiTone& tone : emi_tones()) t->write_file(tone.name, emi_tone(64, 15));
    }
    const ProcessResult played = play.box({"play", c.name});
    ASSERT_EQ(played.code, 0) << played.out << played.err;
    for (const std::string& name : c.by_hand) {
      if (name == "taviksp")
        ASSERT_EQ(hand.taviksp({"65520"}).code, 0);
      else
        ASSERT_EQ(hand.box({"load", name}).code, 0);
    }
    const ProcessResult tavik = hand.tavik({c.name});
    ASSERT_EQ(tavik.code, 0);
    if (std::find(c.by_hand.begin(), c.by_hand.end(), "taviksp") == c.by_hand.end())
      EXPECT_EQ(played.out, c.loaded_line + tavik.out);
    else
      EXPECT_TRUE(played.out.starts_with(c.loaded_line)) << played.out;
    // The machines differ only in the directory each test works in (a driver told the
    // song's full path).
    auto same_place = [](Tools& t, const char* view) {
      std::string text = t.box({view, "--json"}).out;
      std::string dos = "c:" + t.work_dir().string();
      for (char& ch : dos)
        if (ch == '/') ch = '\\';
      for (const std::string& place : {dos, t.work_dir().string()}) {
        const std::string quoted = json(place).dump();
        const std::string inner = quoted.substr(1, quoted.size() - 2);
        for (size_t at; (at = text.find(inner)) != std::string::npos;)
          text.replace(at, inner.size(), "WORK");
      }
      return json::parse(text);
    };
    for (const char* view : {"status", "calls"})
      EXPECT_EQ(same_place(play, view), same_place(hand, view)) << view;
    EXPECT_EQ(play.box({"mem"}).out, hand.box({"mem"}).out);
    // Played again: nothing more to load.
    const ProcessResult again = play.box({"play", c.name});
    EXPECT_EQ(again.code, 0);
    EXPECT_TRUE(again.out.starts_with("tavikbox: nothing to load; already resident: "))
        << again.out;
  }
  // The song's directory is where the player runs, so its sample file is found.
  Tools t;
  t.write_file("games/FIELD.M", song_asking_for("VOICE.PPS", "Field", 11));
  t.write_file("games/VOICE.PPS", pps_samples(200, 14));
  EXPECT_EQ(t.box({"play", "games/FIELD.M"}).code, 0);
  EXPECT_EQ(bytes_of(t.box({"dump", "pps", "-"}).out), pps_samples(200, 14));
  // A file no driver takes: the player's own message and exit code.
  t.write_file("notes.txt", bytes_of("hello"));
  const ProcessResult none = t.box({"play", "notes.txt"});
  EXPECT_EQ(none.code, 1);
  EXPECT_EQ(none.out, t.tavik({"notes.txt"}).out);
}

// Ripped into the game's own directory, under the upper-case 8.3 names games use, no game
// file changes, with or without --force.
TEST(BoxFolder, RipIntoTheGamesOwnDirectoryKeepsEveryGameFile) {
  Tools t;
  t.write_file("KIT.PPS", pps_packed(pps_samples(500, 15)));
  // Asked for in other letter case: DOS finds KIT.PPS, so no kit.pps is added beside it.
  t.write_file("SONG.M", song_asking_for("kit.pps", "Song", 16));
  t.write_file("GAME.LIB", lib_archive({{"SONG.M", pmd_song(200, 17)}, {"KIT.PPS", {1, 2, 3}}}));
  const std::map<std::string, std::vector<uint8_t>> game = contents(t.work_dir());
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"rip", "KIT.PPS", "SONG.M", "GAME.LIB"},
        {"rip", "--force", "KIT.PPS", "SONG.M", "GAME.LIB"}}) {
    SCOPED_TRACE(args[1]);
    const ProcessResult r = t.box(args);
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.out.find("KIT.PPS: failed: ./KIT.PPS "), std::string::npos) << r.out;
    std::map<std::string, std::vector<uint8_t>> now = contents(t.work_dir());
    for (const auto& [name, bytes] : game) EXPECT_EQ(now.at(name), bytes) << name;
    EXPECT_FALSE(now.count("kit.pps"));
  }
}

// A file-size limit, a full disk: a clear line naming the file, a non-zero exit, and no
// cut file (nor a temporary one) left behind.
TEST(BoxFolder, WriteFailuresLeaveNoCutFile) {
  Tools t;
  const std::vector<uint8_t> song = pmd_song(30000, 18);
  t.write_file("games/BIG.M", song);
  ASSERT_EQ(t.box({"load", "pmd"}).code, 0);
  ASSERT_EQ(t.tavik({"games/BIG.M"}).code, 0);
  fs::create_directory(t.work_dir() / "out");
  {
    SCOPED_TRACE("ulimit -f 1");
    std::string err;
    EXPECT_EQ(run_to_end(t, {"tavikbox", {"rip", "games", "-o", "out"}, {}, 1024}, &err), 1);
    EXPECT_EQ(err,
              "tavikbox: cannot write out/BIG.M: the file would pass the file-size limit "
              "(ulimit -f)\n");
    err.clear();
    EXPECT_EQ(run_to_end(t, {"tavikbox", {"dump", "pmd", "out/dump.bin"}, {}, 1024}, &err), 1);
    EXPECT_EQ(err,
              "tavikbox: cannot write out/dump.bin: the file would pass the file-size limit "
              "(ulimit -f)\n");
    EXPECT_TRUE(fs::is_empty(t.work_dir() / "out"));
  }
  const fs::path small = t.work_dir() / "small";
  fs::create_directory(small);
  if (::mount("tavik", small.c_str(), "tmpfs", 0, "size=16k") != 0)
    GTEST_SKIP() << "a tmpfs cannot be mounted here";
  {
    SCOPED_TRACE("a full tmpfs");
    const ProcessResult r = t.box({"rip", "games", "-o", "small"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "tavikbox: cannot write small/BIG.M: no space left on the device\n");
    const ProcessResult d = t.box({"dump", "pmd", "small/dump.bin"});
    EXPECT_EQ(d.code, 1);
    EXPECT_EQ(d.err, "tavikbox: cannot write small/dump.bin: no space left on the device\n");
    EXPECT_TRUE(fs::is_empty(small));
  }
  ::umount(small.c_str());
}

// Killed at any moment, rip leaves only whole songs.
TEST(BoxFolder, AKilledRipLeavesOnlyWholeFiles) {
  Tools t;
  std::map<std::string, std::vector<uint8_t>> songs;
  for (int i = 0; i < 40; ++i) {
    const std::string name = "S" + std::to_string(i) + ".M";
    songs[name] = pmd_song(20000, static_cast<uint32_t>(100 + i));
    t.write_file("games/" + name, songs[name]);
  }
  int stopped_midway = 0;
  for (int delay_ms : {30, 80, 150, 300, 600}) {
    const fs::path out = t.work_dir() / ("out" + std::to_string(delay_ms));
    Child c = start(t, {"tavikbox", {"rip", "games", "-o", out.filename().string()}});
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    ::kill(c.pid, SIGKILL);
    finish(c);
    if (!fs::exists(out)) continue;
    const auto left = contents(out);
    if (left.size() < songs.size()) ++stopped_midway;
    for (const auto& [name, bytes] : left) {
      ASSERT_TRUE(songs.count(name)) << "left behind: " << name;
      EXPECT_EQ(bytes, songs[name]) << name;
    }
  }
  EXPECT_GT(stopped_midway, 0);
}

// A directory claiming far more entries than the file holds costs what the file holds.
TEST(BoxFolder, DirectoryRecordsPastTheEndAreNoSongs) {
  Tools t;
  std::vector<uint8_t> sgs =
      sgs_archive({{"A.FMX", {0x46, 0x4D}}, {"B.FMX", {0x46, 0x4D}}, {"C.FMX", {0x46}}});
  ASSERT_EQ(sgs.size(), 117u);
  sgs[12] = 0xFF;
  sgs[13] = 0xFF;
  t.write_file("SGS.D", sgs);
  const ProcessResult text = t.box({"list", "SGS.D"});
  EXPECT_EQ(text.code, 0);
  EXPECT_TRUE(text.out.ends_with("  damaged directory: 65532 records past the end\n")) << text.out;
  const json j = json::parse(t.box({"list", "--json", "SGS.D"}).out)[0];
  EXPECT_EQ(j["song_count"], 3);
  EXPECT_EQ(j["records_past_end"], 65532);
  const ProcessResult asked = t.box({"rip", "SGS.D", "70", "-o", "out"});
  EXPECT_EQ(asked.code, 1);
  EXPECT_NE(asked.out.find("SGS.D 70: failed: its directory record lies past the end of the file"),
            std::string::npos)
      << asked.out;
}

TEST(BoxFolder, DumpToStandardOutputAndNeverOverAFile) {
  Tools t;
  const std::vector<uint8_t> song = pmd_song(400, 19);
  t.write_file("song.m", song);
  ASSERT_EQ(t.box({"load", "pmd"}).code, 0);
  ASSERT_EQ(t.tavik({"song.m"}).code, 0);
  EXPECT_EQ(bytes_of(t.box({"dump", "pmd", "-"}).out), song);
  t.write_file("old.bin", bytes_of("old"));
  ProcessResult r = t.box({"dump", "pmd", "old.bin"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "tavikbox: old.bin already exists (--force replaces it)\n");
  EXPECT_EQ(t.read_file("old.bin"), bytes_of("old"));
  EXPECT_EQ(t.box({"dump", "--force", "pmd", "old.bin"}).code, 0);
  EXPECT_EQ(t.read_file("old.bin"), song);
  const std::vector<uint8_t> machine = read_bytes(t.machine_path());
  r = t.box({"dump", "--force", "pmd", t.machine_path().string()});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("is the saved machine: it is never replaced"), std::string::npos);
  EXPECT_EQ(read_bytes(t.machine_path()), machine);
}

}  // namespace
}  // namespace tavik::test
