// Genuine DOS programs with the built tools: the test drivers (assembled with nasm from
// tests/drivers) made resident with `tavikbox run`, shown by `status`, playing a song
// from `tavik` through their own calls and memo function, stopped by `/s`, unloaded; and
// the faults that end a run with the saved machine unchanged.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "box/render_engine.h"
#include "tests/builders/pmd.h"
#include "tests/support/box_expect.h"
#include "tests/support/expect.h"
#include "tests/support/tools.h"
#include "tests/support/world.h"

namespace tavik::test {
namespace {

using nlohmann::json;

// Drives the built tools as separate processes that share one saved machine: `tavikbox run` makes
// a DOS driver resident, `tavik` then calls it, and `status`, the call list and the exit codes
// show what happened. Each test has a Tools object of its own, and
// FaultsEndTheRunAndLeaveTheMachineUnchanged makes one per case, so residents don't carry over.
// The call list covers the last program run only, so a test reads it before running the next one.
// The fault cases compare the machine file byte for byte before and after the failing run.
std::string driver(const char* name) {
  return std::string(TAVIK_DRIVER_DIR) + "/" + name;
}

// Pairs the interrupt number with the whole AX, so a call on INT 60h with AX=0205h comes out as
// {0x60, 0x0205}. INT 21h is dropped, which leaves DOS calls out of the expected lists.
std::vector<std::pair<int, int>> driver_calls(Tools& t) {
  std::vector<std::pair<int, int>> out;
  for (const json& c : box_calls(t))
    if (c["int"] != 0x21) out.emplace_back(c["int"], c["in"]["ax"]);
  return out;
}

// A driver that checks the ADPCM memory at install: it waits for BRDY right after a flag
// reset, which the memory, ready at once, shows; and reads back what it wrote.
TEST(GenuineDriverE2e, TheAdpcmMemoryAnswersAsDriversReadIt) {
  Tools t;
  const ProcessResult brdy = t.box({"run", driver("TBRDY.COM")});
  EXPECT_EQ(brdy.code, 0) << brdy.err;
  EXPECT_EQ(brdy.err, "");
  const ProcessResult check = t.box({"run", driver("TMEMCHK.COM")});
  EXPECT_EQ(check.code, 0) << check.err;
  EXPECT_EQ(check.out, "TMEMCHK: the ADPCM memory answers\r\n");
}

TEST(GenuineDriverE2e, InstallsPlaysASongStopsAndUnloads) {
  Tools t;
  const ProcessResult run = t.box({"run", driver("TPMD.COM")});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out, "TPMD: resident on INT 60h\r\n");
  // Its install asked DOS for the list of lists, printed, freed its environment, stayed.
  std::vector<int> dos;
  for (const json& c : box_calls(t)) dos.push_back(c["in"]["ax"].get<int>() >> 8);
  EXPECT_EQ(dos, (std::vector<int>{0x52, 0x09, 0x49, 0x31}));

  const json status = box_status(t);
  ASSERT_EQ(status["residents"].size(), 1u);
  const json& res = status["residents"][0];
  EXPECT_EQ(res["name"], "TPMD.COM");
  EXPECT_EQ(res["vectors"], json::array({0x14, 0x60}));
  EXPECT_EQ(res["genuine"], true);
  EXPECT_EQ(res["state"], "resident");  // what it does is its own: only that it stayed
  EXPECT_GT(res["memory"].get<int>(), 4096);
  const ProcessResult text = t.box({"status"});
  EXPECT_TRUE(text.out.starts_with("TPMD.COM: INT 14h, INT 60h, segment ")) << text.out;

  PmdSongLayout layout;
  layout.memos = pmd_memos("", {"Genuine song", "Its composer"});
  const auto song = pmd_song(layout);
  const ProcessResult play = t.play("song.m", song);
  EXPECT_EQ(play.code, 0) << play.err;
  EXPECT_EQ(play.out, banner() + data_line("PMD.COM") + resident_line("PMD test driver 1.0") +
                          "\n" + transfer_line("song.m", song.size()) +
                          "\n\x1b[36mTitle    : Genuine song\x1b[37m\n"
                          "\x1b[36mComposer : Its composer\x1b[37m\n");
  // Native to guest: the player's calls reach the driver's own INT 60h code.
  const std::vector<std::pair<int, int>> expected = {{0x60, 0x0600}, {0x60, 0x0100}, {0x60, 0x2100},
                                                     {0x60, 0x1700}, {0x60, 0x0000}, {0x60, 0x1D01},
                                                     {0x60, 0x1D02}, {0x60, 0x1D03}};
  EXPECT_EQ(driver_calls(t), expected);

  const ProcessResult stop = t.tavik({"/s"});
  EXPECT_EQ(stop.code, 0);
  EXPECT_EQ(driver_calls(t), (std::vector<std::pair<int, int>>{{0x60, 0x0100}}));
  const ProcessResult fade = t.tavik({"/f"});
  EXPECT_EQ(fade.code, 0);
  EXPECT_EQ(driver_calls(t), (std::vector<std::pair<int, int>>{{0x60, 0x0205}}));

  // A stand-in cannot take the vector it holds.
  const ProcessResult load = t.box({"load", "pmd"});
  EXPECT_EQ(load.code, 1);
  EXPECT_NE(load.err.find("TPMD.COM"), std::string::npos) << load.err;

  const ProcessResult unload = t.box({"unload", "tpmd.com"});
  EXPECT_EQ(unload.code, 0) << unload.err;
  EXPECT_EQ(t.box({"status"}).out, "nothing is resident\n");
  EXPECT_EQ(t.tavik({"song.m"}).code, 2);  // PMD.COM is not resident any more
}

// Unloading a driver gives its vectors back and leaves the devices as it left them, as on
// the real computer: the board's timer runs on with its interrupt open. The driver
// installed again takes a board interrupt through that vector before it hooks it, which
// the machine's own handler ends, so that the song plays as it did the first time.
TEST(GenuineDriverE2e, RunUnloadRunPlaysAsTheFirstRun) {
  const std::vector<std::string> kNoRom = {"TAVIK_RHYTHM_ROM=", "XDG_DATA_HOME=/nonexistent"};
  const std::vector<uint8_t> song = pmd_song(300, 7);
  auto install_and_play = [&](Tools& t) {
    ASSERT_EQ(t.box({"run", driver("TPMD.COM")}).code, 0);
    ASSERT_EQ(t.box({"run", driver("TVOICE.COM")}).code, 0);
    const ProcessResult play = t.play("song.m", song);
    ASSERT_EQ(play.code, 0) << play.err;
  };
  auto render = [&](Tools& t) {
    const ProcessResult r =
        t.run("tavikbox", {"render", "out.wav", "--seconds", "1", "--log", "out.log"}, kNoRom);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");  // not silent
  };
  Tools first;
  install_and_play(first);
  render(first);
  Tools again;
  install_and_play(again);
  ASSERT_EQ(again.box({"unload", "TPMD.COM"}).code, 0);
  install_and_play(again);
  render(again);
  EXPECT_EQ(again.read_file("out.log"), first.read_file("out.log"));
  EXPECT_EQ(again.read_file("out.wav"), first.read_file("out.wav"));
}

// A driver that removes itself (its vectors given back, its memory freed) is resident no
// more: nothing shows it, render has nothing to run, and it installs again.
TEST(GenuineDriverE2e, ADriverThatRemovesItselfIsGone) {
  Tools t;
  ASSERT_EQ(t.box({"run", driver("TPMD.COM")}).code, 0);
  ASSERT_EQ(t.play("song.m", pmd_song()).code, 0);
  const ProcessResult remove = t.box({"run", driver("TPMD.COM"), "/r"});
  EXPECT_EQ(remove.code, 0) << remove.err;
  EXPECT_EQ(remove.out, "TPMD: removed\r\n");
  EXPECT_EQ(t.box({"status"}).out, "nothing is resident\n");
  EXPECT_EQ(box_status(t)["residents"], json::array());
  const std::string mem = t.box({"mem"}).out;
  EXPECT_EQ(mem.find("INT 14h"), std::string::npos) << mem;
  EXPECT_EQ(mem.find("INT 60h"), std::string::npos) << mem;
  const ProcessResult render = t.box({"render", "out.wav", "--seconds", "1"});
  EXPECT_EQ(render.code, 1);
  EXPECT_EQ(render.err, "tavikbox: " + std::string(kNeedsGenuineDriver) + "\n");
  EXPECT_FALSE(std::filesystem::exists(t.work_dir() / "out.wav"));

  const ProcessResult absent = t.box({"run", driver("TPMD.COM"), "/R"});
  EXPECT_EQ(absent.code, 1);
  EXPECT_EQ(absent.out, "TPMD: not resident\r\n");
  ASSERT_EQ(t.box({"run", driver("TPMD.COM")}).code, 0);
  ASSERT_EQ(t.box({"run", driver("TVOICE.COM")}).code, 0);
  ASSERT_EQ(t.play("song.m", pmd_song()).code, 0);
  const ProcessResult again = t.box({"render", "out.wav", "--seconds", "1"});
  EXPECT_EQ(again.code, 0) << again.err;
  EXPECT_EQ(again.err, "");
}

TEST(GenuineDriverE2e, PlayerCallsPassThroughAResidentThatChainsDos) {
  Tools t;
  // TCHAIN.COM goes in first and holds INT 21h, so both the install of TPMD.COM and the player's
  // run make their DOS calls with it in the way. The residents are listed in the order they were
  // installed, which puts it at index 0 below.
  ASSERT_EQ(t.box({"run", driver("TCHAIN.COM")}).code, 0);
  ASSERT_EQ(t.box({"run", driver("TPMD.COM")}).code, 0);
  const ProcessResult play = t.play("song.m", pmd_song());
  EXPECT_EQ(play.code, 0) << play.err;
  const json status = box_status(t);
  ASSERT_EQ(status["residents"].size(), 2u);
  EXPECT_EQ(status["residents"][0]["name"], "TCHAIN.COM");
  EXPECT_EQ(status["residents"][0]["vectors"], json::array({0x21}));
}

TEST(GenuineDriverE2e, ExeWithRelocationsRunsAndEnds) {
  Tools t;
  const ProcessResult r = t.box({"run", driver("TRELOC.EXE"), "an argument"});
  // 42 is the DOS program's own exit code handed on by `tavikbox run`, unlike 125, which reports a
  // failure of the host side.
  EXPECT_EQ(r.code, 42) << r.err;
  // Only the tail is compared: the directory in front of the program's name is left open.
  EXPECT_TRUE(r.out.ends_with("\\TRELOC.EXE\r\nrelocated\r\n")) << r.out;
  EXPECT_EQ(t.box({"status"}).out, "nothing is resident\n");
}

// One way for TBAD.COM to fail: its argument picks the fault, and the flag tells which of the two
// programs runs into it.
struct FaultCase {
  std::vector<std::string> run;  // tavikbox run ...
  bool then_play;                // the fault comes when tavik calls the driver
  std::string says;
};

TEST(GenuineDriverE2e, FaultsEndTheRunAndLeaveTheMachineUnchanged) {
  // `opcode` and `nowhere` fail inside `tavikbox run` itself. `hang` installs normally and fails
  // only once the player calls it. Only `nowhere` has its address spelled out; the others leave it
  // open.
  const FaultCase cases[] = {
      {{"opcode"}, false, "TBAD.COM stopped at "},
      {{"nowhere"}, false, "TBAD.COM stopped at 0000:0100: it jumped into memory"},
      {{"hang"}, true, "TBAD.COM stopped at "},
  };
  for (const FaultCase& c : cases) {
    Tools t;
    t.write_file("song.m", pmd_song());
    std::vector<std::string> args = {"run", driver("TBAD.COM")};
    args.insert(args.end(), c.run.begin(), c.run.end());
    if (c.then_play) {
      ASSERT_EQ(t.box(args).code, 0);
    }
    // Taken after the install that `hang` needs, because that run succeeds and rightly changes the
    // machine. A copy from before it would differ even if the fault saved nothing.
    const std::vector<uint8_t> machine = t.read_file(t.machine_path().string());
    // The faulting step is the player's run for `hang` and the driver's own run for the other two;
    // both must report it in the same way.
    const ProcessResult r = c.then_play ? t.tavik({"song.m"}) : t.box(args);
    EXPECT_EQ(r.code, 125) << c.run[0];
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("the saved machine is unchanged"), std::string::npos) << r.err;
    EXPECT_EQ(t.read_file(t.machine_path().string()), machine) << c.run[0];
  }
}

TEST(GenuineDriverE2e, RunHelpSaysTavikShipsNoDrivers) {
  Tools t;
  const ProcessResult r = t.box({"run", "--help"});
  EXPECT_EQ(r.code, 0);
  EXPECT_NE(r.out.find("Tavik ships no drivers"), std::string::npos) << r.out;
}

TEST(GenuineDriverE2e, RunRefusesAMissingFileAndWhatIsNoProgram) {
  Tools t;
  ASSERT_EQ(t.box({"reset"}).code, 0);
  t.write_file("SAMPLES.PPS", std::vector<uint8_t>(64, 0xCD));
  const std::vector<uint8_t> machine = t.read_file(t.machine_path().string());
  const std::pair<std::string, std::string> cases[] = {
      {"NOSUCH.COM", "tavikbox: there is no file NOSUCH.COM\n"},
      {"SAMPLES.PPS",
       "tavikbox: SAMPLES.PPS is not a program: only a file whose name ends in .COM or .EXE "
       "runs\n"},
      {"\x1b[2JX.BAT",
       "tavikbox: X.BAT is not a program: only a file whose name ends in .COM or .EXE "
       "runs\n"},
  };
  for (const auto& [name, says] : cases) {
    const ProcessResult r = t.box({"run", name});
    EXPECT_EQ(r.code, 1) << name;
    EXPECT_EQ(r.err, says);
    EXPECT_EQ(r.out, "");
  }
  EXPECT_EQ(t.read_file(t.machine_path().string()), machine);
  // Any letter case of the extension runs.
  std::filesystem::copy_file(driver("TRELOC.EXE"), t.work_dir() / "reloc.exe");
  EXPECT_EQ(t.box({"run", (t.work_dir() / "reloc.exe").string()}).code, 42);
}

}  // namespace
}  // namespace tavik::test
