// The host side of the built programs: the saved machine shared by parallel runs,
// host-level failures, and the console modes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <future>
#include <iterator>

#include "machine/saved/saved_machine.h"
#include "machine/text/cp932.h"
#include "residents/standin.h"
#include "tests/support/host_files.h"
#include "tests/support/tools.h"
#include "world/world.h"

namespace tavik::test {
namespace {

TEST(MachineHost, ParallelRunsQueueUpAndNoneIsLost) {
  Tools t;
  ASSERT_EQ(t.box({"reset"}).code, 0);
  // taviksp installs and removes in turn (exit codes 0 and 3), so every run changes the
  // machine, and a run that lost another's save would break the alternation.
  constexpr int kRuns = 20;
  std::vector<std::future<ProcessResult>> runs;
  for (int i = 0; i < kRuns; ++i)
    runs.push_back(std::async(std::launch::async, [&t] { return t.taviksp({"4000"}); }));
  int installs = 0, removals = 0;
  for (auto& r : runs) {
    const ProcessResult p = r.get();
    installs += p.code == 0;
    removals += p.code == 3;
    EXPECT_EQ(p.err, "");
  }
  EXPECT_EQ(installs, kRuns / 2);
  EXPECT_EQ(removals, kRuns / 2);
  // Every run loaded what the one before it saved.
  SavedMachine saved(t.machine_path().string(), world_routine_kinds());
  EXPECT_EQ(saved.machine().run_serial, static_cast<uint32_t>(kRuns));
  EXPECT_TRUE(saved.machine().residents.empty());
}

TEST(MachineHost, ARunThatChangesNothingWritesNothing) {
  Tools t;
  ASSERT_EQ(t.box({"reset"}).code, 0);
  ASSERT_EQ(t.tavik({"/s"}).code, 0);  // the call log of such a run, kept once
  struct stat before {};
  ASSERT_EQ(::stat(t.machine_path().c_str(), &before), 0);
  const std::string bytes = read_text(t.machine_path());
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"/s"}, std::vector<std::string>{}, {"/?"}}) {
    SCOPED_TRACE(args.empty() ? "tavik" : "tavik " + args[0]);
    EXPECT_EQ(t.tavik(args).code, 0);
    struct stat after {};
    ASSERT_EQ(::stat(t.machine_path().c_str(), &after), 0);
    EXPECT_EQ(read_text(t.machine_path()), bytes);
    // Neither rewritten nor replaced by a rename.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  }
  // A run that does change the machine is saved, its run counted.
  ASSERT_EQ(t.box({"load", "pmd"}).code, 0);
  ASSERT_EQ(t.tavik({"/s"}).code, 0);
  EXPECT_NE(read_text(t.machine_path()), bytes);
}

TEST(MachineHost, DamagedMachineGivesOneLineAndChangesNothing) {
  struct Case {
    const char* name;
    // A plain function pointer is enough, since the lambdas below capture nothing.
    void (*edit)(std::string& image);
    std::string what;
  };
  // The version case changes byte 8 to 1 and must be reported as format 1, not as a checksum
  // mismatch. The last case replaces the whole file with six bytes.
  const Case cases[] = {
      {"truncated", [](std::string& image) { image.resize(image.size() - 3); },
       " is damaged (checksum mismatch)"},
      {"a bit flipped", [](std::string& image) { image[image.size() / 2] ^= 0x04; },
       " is damaged (checksum mismatch)"},
      {"another version", [](std::string& image) { image[8] = 1; },
       " was written by another version (format 1; this build reads format " +
           std::to_string(kMachineFormat) + ")"},
      {"not a machine", [](std::string& image) { image = "hello\n"; },
       " is damaged (not a saved machine)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tools t;
    ASSERT_EQ(t.box({"load", "pmd"}).code, 0);
    std::string image = read_text(t.machine_path());
    // The edits need bytes to work on: on an empty image, size() - 3 would wrap round to a huge
    // length.
    ASSERT_FALSE(image.empty());
    c.edit(image);
    // The temporary stream closes at the end of this statement, so the bytes are on file before a
    // program opens it.
    std::ofstream(t.machine_path(), std::ios::binary | std::ios::trunc) << image;

    for (const char* program : {"tavik", "taviksp", "tavikbox"}) {
      SCOPED_TRACE(program);
      const ProcessResult r =
          t.run(program, {std::string(program) == "tavikbox" ? "status" : "/s"});
      EXPECT_EQ(r.code, 125);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, std::string(program) + ": the saved machine " + t.machine_path().string() +
                           c.what + "; run `tavikbox reset` to start a fresh one\n");
      // Checked after each program, so the next one meets the same damage.
      EXPECT_EQ(read_text(t.machine_path()), image);
    }
    // As the line says: a reset starts a fresh machine over the damaged one.
    EXPECT_EQ(t.box({"reset"}).code, 0);
    EXPECT_EQ(t.tavik({"/s"}).code, 0);
  }
}

TEST(MachineHost, ArgumentWithoutShiftJisFormIsRefused) {
  Tools t;
  // A character of four UTF-8 bytes, outside the range that Shift-JIS can express.
  const ProcessResult r = t.tavik({"\xF0\x9F\x8E\xB5.m"});
  EXPECT_EQ(r.code, 125);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("\xF0\x9F\x8E\xB5.m\" has no Shift-JIS form"), std::string::npos) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1);
  EXPECT_FALSE(std::filesystem::exists(t.machine_path()));  // nothing was run or saved
}

TEST(MachineHost, JapaneseArgumentReachesTheProgramInShiftJis) {
  Tools t;
  // A missing file is reported with its name as the program received it.
  const ProcessResult r = t.tavik({"曲.m"});
  // 6 is the player's own code, not the host's 125: the name was converted and the program ran.
  EXPECT_EQ(r.code, 6);
  EXPECT_NE(r.out.find(std::string(sjis("曲.m"))), std::string::npos);
}

TEST(MachineHost, ConsoleModes) {
  Tools t;
  const ProcessResult sjis_out = t.tavik({});
  ASSERT_EQ(sjis_out.code, 0);
  ASSERT_NE(sjis_out.out.find("\x1b[37m"), std::string::npos);
  // The PC-98's normal white is the terminal's default foreground.
  std::string utf8 = cp932_to_utf8(sjis_out.out).value();
  // Both escapes are five bytes long, so the replacement fits exactly, and since it never produces
  // the searched text the loop ends.
  for (size_t at; (at = utf8.find("\x1b[37m")) != std::string::npos;)
    utf8.replace(at, 5, "\x1b[39m");

  EXPECT_EQ(t.run("tavik", {}, {"TAVIK_CONSOLE=utf8"}).out, utf8);
  const std::string plain = t.run("tavik", {}, {"TAVIK_CONSOLE=plain"}).out;
  EXPECT_EQ(plain.find('\x1b'), std::string::npos);
  EXPECT_NE(plain.find("Tavik v3.2b"), std::string::npos);
  // An empty TAVIK_CONSOLE chooses no mode by name, which leaves NO_COLOR and the pipe to decide,
  // and both lead to plain.
  EXPECT_EQ(t.run("tavik", {}, {"TAVIK_CONSOLE=", "NO_COLOR=1"}).out, plain);
}

}  // namespace
}  // namespace tavik::test
