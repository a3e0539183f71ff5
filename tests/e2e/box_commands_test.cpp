// tavikbox as a user runs it: the built programs on a temporary saved machine.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "machine/saved/saved_machine.h"
#include "residents/standin.h"
#include "tests/support/tools.h"
#include "world/world.h"

namespace tavik::test {
namespace {

using json = nlohmann::ordered_json;

// Walking an ordered_json object yields its members in the order the tool printed them, so each
// comparison against this list checks order as well as names. With the plain json type the keys
// would come back sorted and a reordered output would pass.
std::vector<std::string> keys(const json& j) {
  std::vector<std::string> k;
  for (auto it = j.begin(); it != j.end(); ++it) k.push_back(it.key());
  return k;
}

// Counts newline characters, not pieces of text: "a\n" gives 1, "a" without its newline gives 0. A
// check for 1 on an error output therefore demands one terminated line.
int lines(const std::string& s) {
  return static_cast<int>(std::count(s.begin(), s.end(), '\n'));
}

TEST(BoxStatus, JsonShape) {
  Tools t;
  // The two loads also cover both ways of giving an option's value, as a separate argument and
  // after "=". The vector is read as hexadecimal: 68 here becomes 0x68 in the JSON below.
  ASSERT_EQ(t.box({"load", "pmd", "--buffer", "2000"}).code, 0);
  ASSERT_EQ(t.box({"load", "bgmdrv", "--vector=68"}).code, 0);
  ProcessResult r = t.box({"status", "--json"});
  ASSERT_EQ(r.code, 0) << r.err;
  json s = json::parse(r.out);
  EXPECT_EQ(keys(s), (std::vector<std::string>{"residents", "buffer"}));
  // The key is present even before taviksp has run. Its value is null then and becomes an object
  // once there is a buffer.
  EXPECT_TRUE(s["buffer"].is_null());
  ASSERT_EQ(s["residents"].size(), 2u);
  for (const json& res : s["residents"]) {
    EXPECT_EQ(keys(res), (std::vector<std::string>{"name", "vectors", "segment", "state", "bytes",
                                                   "file", "cut"}));
    EXPECT_TRUE(res["segment"].is_number_integer());
    EXPECT_EQ(res["state"], "idle");
    EXPECT_EQ(res["bytes"], 0);
    EXPECT_TRUE(res["file"].is_null());
    EXPECT_EQ(res["cut"], false);
  }
  EXPECT_EQ(s["residents"][0]["name"], "pmd");  // in memory order: loaded first
  EXPECT_EQ(s["residents"][0]["vectors"], json::array({0x60}));
  EXPECT_EQ(s["residents"][1]["vectors"], json::array({0x68}));

  // The buffer is made of whole 16-byte paragraphs: 100 / 16 gives 6, so 96 bytes are reported,
  // here and in the text form.
  ASSERT_EQ(t.taviksp({"100"}).code, 0);
  s = json::parse(t.box({"status", "--json"}).out);
  EXPECT_EQ(keys(s["buffer"]), (std::vector<std::string>{"segment", "bytes"}));
  EXPECT_EQ(s["buffer"]["bytes"], 96);
  EXPECT_TRUE(s["buffer"]["segment"].is_number_integer());

  ProcessResult text = t.box({"status"});
  EXPECT_EQ(text.code, 0);
  EXPECT_NE(text.out.find("pmd: INT 60h"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("taviksp: buffer of 96 bytes"), std::string::npos) << text.out;
}

TEST(BoxCalls, JsonShapeAfterAStop) {
  Tools t;
  ASSERT_EQ(t.box({"load", "pmd"}).code, 0);
  ASSERT_EQ(t.tavik({"/s"}).code, 0);
  ProcessResult r = t.box({"calls", "--json"});
  ASSERT_EQ(r.code, 0) << r.err;
  json calls = json::parse(r.out);
  ASSERT_TRUE(calls.is_array());
  // Points into calls, which must stay alive and unchanged while it is used. When several INT 60h
  // calls were logged, the last one is kept; with none it stays null, hence the ASSERT before it
  // is dereferenced.
  const json* pmd = nullptr;
  for (const json& c : calls) {
    EXPECT_EQ(keys(c), (std::vector<std::string>{"int", "in", "out"}));
    EXPECT_EQ(keys(c["in"]),
              (std::vector<std::string>{"ax", "bx", "cx", "dx", "si", "di", "ds", "es"}));
    EXPECT_EQ(keys(c["out"]),
              (std::vector<std::string>{"ax", "bx", "cx", "dx", "si", "di", "ds", "es", "cf"}));
    if (c["int"] == 0x60) pmd = &c;
  }
  ASSERT_NE(pmd, nullptr);
  // AH is 01h and AL is 00h; the text form prints the same word as "60h 0100".
  EXPECT_EQ((*pmd)["in"]["ax"], 0x0100);
  EXPECT_EQ((*pmd)["out"]["cf"], 0);

  ProcessResult text = t.box({"calls"});
  EXPECT_EQ(text.code, 0);
  EXPECT_NE(text.out.find("60h 0100"), std::string::npos) << text.out;
  EXPECT_EQ(json::parse(t.box({"status", "--json"}).out)["residents"][0]["state"], "stopped");
}

TEST(BoxLoad, TakenVectorIsRefused) {
  Tools t;
  ASSERT_EQ(t.box({"load", "cmd"}).code, 0);
  const std::string before = t.box({"mem"}).out;
  ProcessResult r = t.box({"load", "play6"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(lines(r.err), 1) << r.err;
  EXPECT_NE(r.err.find("60h"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("cmd"), std::string::npos) << r.err;
  EXPECT_EQ(t.box({"mem"}).out, before);
}

TEST(BoxLoad, BadNamesAndOptionsAreRefused) {
  struct Bad {
    std::vector<std::string> args;
    int code;
  };
  // Exit code 1 is for a name, option or value that is refused, 2 for a command line of the wrong
  // shape: no command or an unknown one, a missing name or output file, an extra argument. The
  // buffer size 65521 is one more than 65520, the last multiple of 16 below 64 KiB.
  const Bad cases[] = {
      {{"load", "nosuch"}, 1},
      {{"load", "pmd", "--nosuch"}, 1},
      {{"load", "pmd", "--old=yes"}, 1},
      {{"load", "pmd", "--buffer"}, 1},
      {{"load", "pmd", "--buffer", "0"}, 1},
      {{"load", "pmd", "--buffer", "65521"}, 1},
      {{"load", "pmd", "--buffer", "12k"}, 1},
      {{"load", "mmdr", "--version", "1.3"}, 1},
      {{"load", "mmdr", "--answer", "256"}, 1},
      {{"load", "fmp", "--version", "x"}, 1},
      {{"load", "fmp", "--revision", "ab"}, 1},
      {{"load", "nax", "--mark", "30"}, 1},
      {{"load", "nax", "--buffer", "100"}, 1},  // no buffer of its own without --own-buffer
      {{"load", "play5", "--mark", "PLAY6"}, 1},
      {{"load", "mbmus", "--at", "4"}, 1},
      {{"load", "bgmdrv", "--vector", "70"}, 1},
      {{"load", "mmdr", "--buffer", "100"}, 1},
      {{"load"}, 2},
      {{"load", "--old"}, 2},
      {{"load", "pmd", "extra"}, 2},
      {{"unload"}, 2},
      {{"dump", "pmd"}, 2},
      {{"frobnicate"}, 2},
      {{}, 2},
  };
  // One machine serves all the cases, so the single status check after the loop shows that none of
  // them left anything resident.
  Tools t;
  for (const Bad& b : cases) {
    ProcessResult r = t.box(b.args);
    // Joined only for the failure messages, which would otherwise not tell which row of the table
    // failed.
    std::string shown;
    for (const std::string& a : b.args) shown += a + " ";
    EXPECT_EQ(r.code, b.code) << shown << r.err;
    EXPECT_EQ(lines(r.err), 1) << shown << r.err;
    EXPECT_TRUE(r.out.empty()) << shown;
  }
  EXPECT_EQ(t.box({"status"}).out, "nothing is resident\n");
}

TEST(BoxUnload, RestoresVectorsAndFreesMemory) {
  Tools t;
  // Taken before anything is loaded and compared whole at the end. The INT 21h check makes sure
  // the map has real content, since two empty outputs would also be equal.
  const std::string fresh = t.box({"mem"}).out;
  EXPECT_NE(fresh.find("INT 21h"), std::string::npos) << fresh;
  ASSERT_EQ(t.box({"load", "fmp3"}).code, 0);
  ASSERT_EQ(t.box({"load", "pmd"}).code, 0);
  const std::string loaded = t.box({"mem"}).out;
  EXPECT_NE(loaded.find("INT 60h"), std::string::npos) << loaded;
  EXPECT_NE(loaded.find("its buffer"), std::string::npos) << loaded;

  // Unloaded in the reverse of the load order. After both, the map must equal the fresh one
  // exactly, so a vector or memory block left behind shows up as a difference.
  ASSERT_EQ(t.box({"unload", "pmd"}).code, 0);
  ASSERT_EQ(t.box({"unload", "fmp3"}).code, 0);
  EXPECT_EQ(t.box({"mem"}).out, fresh);
  ProcessResult again = t.box({"unload", "pmd"});
  EXPECT_EQ(again.code, 1);
  EXPECT_NE(again.err.find("not resident"), std::string::npos) << again.err;
}

TEST(BoxReset, LeavesNothingResident) {
  Tools t;
  ASSERT_EQ(t.box({"load", "ms"}).code, 0);
  ASSERT_EQ(t.taviksp({}).code, 0);
  ASSERT_EQ(t.box({"reset"}).code, 0);
  EXPECT_EQ(t.box({"status"}).out, "nothing is resident\n");
  // A damaged machine is refused by every command but reset, which replaces it.
  {
    // The inner scope closes the stream, so the bytes are on disk before the next command opens
    // the machine.
    std::ofstream f(t.machine_path(), std::ios::binary | std::ios::trunc);
    f << "not a machine";
  }
  // 125 keeps an unreadable machine apart from a refused request (1) and a wrong command line (2).
  ProcessResult damaged = t.box({"status"});
  EXPECT_EQ(damaged.code, 125);
  EXPECT_EQ(lines(damaged.err), 1) << damaged.err;
  EXPECT_EQ(t.box({"reset"}).code, 0);
  EXPECT_EQ(t.box({"status"}).out, "nothing is resident\n");
}

TEST(BoxDump, WritesWhatAStandinHolds) {
  Tools t;
  // A machine in which mmd holds a song that was cut at its buffer.
  {
    // The machine is built in the test's own process and saved where the tools look for it, which
    // allows a state to be set directly instead of being reached by playing.
    Machine m(world_routine_kinds());
    // load_standin returns an error text; the empty string means success.
    ASSERT_EQ(load_standin(m, *find_standin("mmd"), {{"buffer", "16"}}), "");
    ResidentRecord& rec = m.residents.at("mmd");
    // The 00h and FFh bytes show that dump writes the song as binary. Five bytes would fit the
    // 16-byte buffer, and the cut flag is set by hand, so this tests how the record is reported,
    // not how a song gets cut.
    rec.song = {0x4D, 0x00, 0xFF, 0x10, 0x20};
    rec.state = ResidentState::kPlaying;
    rec.cut = true;
    // No tool has run in this work directory yet, so the machine's folder may not exist.
    std::filesystem::create_directories(t.machine_path().parent_path());
    std::ofstream f(t.machine_path(), std::ios::binary | std::ios::trunc);
    f << serialize_machine(m);
    ASSERT_TRUE(f.good());
  }
  ProcessResult r = t.box({"dump", "mmd", "song.out"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(t.read_file("song.out"), (std::vector<uint8_t>{0x4D, 0x00, 0xFF, 0x10, 0x20}));
  json s = json::parse(t.box({"status", "--json"}).out);
  EXPECT_EQ(s["residents"][0]["bytes"], 5);
  EXPECT_EQ(s["residents"][0]["cut"], true);
  EXPECT_EQ(s["residents"][0]["state"], "playing");

  // Nothing held, not resident, unknown: refused, and no file is written.
  ASSERT_EQ(t.box({"load", "hmm"}).code, 0);
  for (std::string name : {"hmm", "fmx", "nosuch", "taviksp"}) {
    ProcessResult bad = t.box({"dump", name, name + ".out"});
    EXPECT_EQ(bad.code, 1) << name;
    EXPECT_EQ(lines(bad.err), 1) << bad.err;
    EXPECT_FALSE(std::filesystem::exists(t.work_dir() / (name + ".out"))) << name;
  }

  // taviksp: its whole buffer.
  ASSERT_EQ(t.taviksp({"100"}).code, 0);
  ASSERT_EQ(t.box({"dump", "taviksp", "buffer.out"}).code, 0);
  // No song was played into the buffer, so all 96 bytes (100 rounded down to paragraphs) are still
  // zero.
  EXPECT_EQ(t.read_file("buffer.out"), std::vector<uint8_t>(96, 0));
}

TEST(BoxHelp, ListsEveryStandinAndItsOptions) {
  Tools t;
  ProcessResult r = t.box({"load", "--help"});
  ASSERT_EQ(r.code, 0) << r.err;
  for (const StandinDef* d : standin_catalogue()) {
    // The blanks on both sides match the whole name in its column; without them "fmp" would also
    // be found inside "fmp3".
    EXPECT_NE(r.out.find("  " + std::string(d->name) + " "), std::string::npos) << d->name;
    for (const StandinOption& o : standin_options(*d))
      EXPECT_NE(r.out.find("--" + std::string(o.name)), std::string::npos) << o.name;
  }
  for (std::string cmd : {"reset", "unload", "status", "calls", "dump", "mem"}) {
    ProcessResult h = t.box({cmd, "--help"});
    EXPECT_EQ(h.code, 0) << cmd;
    EXPECT_FALSE(h.out.empty()) << cmd;
  }
  ProcessResult one = t.box({"load", "nax", "--help"});
  EXPECT_EQ(one.code, 0);
  EXPECT_NE(one.out.find("--own-buffer"), std::string::npos) << one.out;
}

}  // namespace
}  // namespace tavik::test
