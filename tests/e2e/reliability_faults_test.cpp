// The saved machine under faults: runs killed at any moment, saves that cannot be written,
// and a machine path that names something other than a file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <random>
#include <thread>

#include "machine/saved/saved_machine.h"
#include "residents/standin.h"
#include "tests/e2e/reliability_util.h"
#include "tests/support/host_files.h"
#include "world/world.h"

namespace tavik::test {
namespace {

// Runs the built programs while they are killed, denied space or permission, or pointed at
// something that is no file, and checks that the saved machine stays readable. The kill test
// judges each run by run_serial, which this function reads by opening the saved machine anew from
// disk, so it sees what a next run would see. The write tests compare the file byte for byte with
// a copy taken before the fault. Refused and failed runs must also end with code 125 and a line
// that gives the reason.
uint32_t saved_serial(const Tools& t) {
  SavedMachine saved(t.machine_path().string(), world_routine_kinds());
  return saved.machine().run_serial;
}

TEST(ReliabilityKill, EveryKilledRunLeavesTheOldOrTheNewMachine) {
  Tools t;
  ASSERT_EQ(t.box({"reset"}).code, 0);
  ASSERT_EQ(t.box({"load", "pmd"}).code, 0);
  const std::filesystem::path tmp = t.machine_path().string() + ".tmp";

  struct Command {
    const char* program;
    std::vector<std::string> args;
    // Counts in run_serial when it completes: it runs a program that changes the machine
    // every time (a run that changes nothing is not saved, its count with it).
    bool counts;
    bool may_count;  // counts when it completes and changes the machine
  };
  const Command commands[] = {
      {"tavik", {"/s"}, true, true},      // a stop of the stand-in is a change of its own
      {"taviksp", {"4000"}, true, true},  // installs and removes in turn
      {"tavikbox", {"load", "fmp"}, false, false},
      {"tavikbox", {"unload", "fmp"}, false, false},
      {"tavik", {}, false, true},  // changes only the call log, when the last run was another
  };
  // The pauses widen the moments between load and save and in the middle of the write.
  const std::vector<std::string> hooks[] = {
      {}, {"TAVIK_TEST_PAUSE_AFTER_LOAD_MS=3"}, {"TAVIK_TEST_PAUSE_IN_WRITE_MS=5"}};

  // Kills fall anywhere in a run: up to a little longer than the slowest of a few whole
  // runs (with the longer pause) takes on this build.
  auto slowest = std::chrono::steady_clock::duration::zero();
  for (int i = 0; i < 3; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(run_to_end(t, {"tavik", {"/s"}, hooks[2]}), 0);
    slowest = std::max(slowest, std::chrono::steady_clock::now() - t0);
  }
  const auto span = std::chrono::duration_cast<std::chrono::microseconds>(slowest * 6 / 5);
  std::mt19937 rng(20240611);
  std::uniform_int_distribution<int64_t> delay_us(0, span.count());
  uint32_t serial = saved_serial(t);
  int killed = 0, completed = 0, killed_while_writing = 0;
  constexpr int kRuns = 200;
  for (int i = 0; i < kRuns; ++i) {
    const Command& c = commands[i % std::size(commands)];
    Child child = start(t, {c.program, c.args, hooks[(i / 5) % 3]});
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(rng)));
    ::kill(child.pid, SIGKILL);
    const int code = finish(child);
    if (code == 128 + SIGKILL) {
      ++killed;
      killed_while_writing += std::filesystem::exists(tmp);
    } else {
      ++completed;
    }
    SCOPED_TRACE(testing::Message() << "run " << i << ": " << c.program << ", code " << code);
    uint32_t now = 0;
    ASSERT_NO_THROW(now = saved_serial(t));
    if (code != 128 + SIGKILL && c.counts) {
      EXPECT_EQ(now, serial + 1);
    } else {
      EXPECT_TRUE(now == serial || (c.may_count && now == serial + 1)) << now;
    }
    serial = now;
  }
  EXPECT_GT(killed, 0);
  EXPECT_GT(completed, 0);
  EXPECT_GT(killed_while_writing, 0);
  // The next run replaces what a killed one left and leaves nothing behind.
  EXPECT_EQ(t.tavik({"/s"}).code, 0);
  EXPECT_FALSE(std::filesystem::exists(tmp));
}

TEST(ReliabilityWrite, AFailedSaveKeepsTheOldMachineAndSaysWhy) {
  struct Case {
    const char* name;
    void (*arrange)(const Tools& t);
    // Without a value the programs run with no added limit.
    std::optional<rlim_t> file_size_limit;
    std::string reason;  // what the line says after the machine's path
  };
  // A write past the limit also raises SIGXFSZ, which ends a process by default; the expected
  // message and code 125 need the program to survive it and see the write fail.
  const Case cases[] = {
      {"file size limit", [](const Tools&) {}, 1024,
       " (write: File too large); nothing of this run was kept: raise the file size limit "
       "(ulimit -f)\n"},
      {"temporary file's name taken",
       [](const Tools& t) {
         // The entry x inside keeps the directory from being removed as an empty one, so the name
         // stays taken for all four programs.
         std::filesystem::create_directories(t.machine_path().string() + ".tmp/x");
       },
       std::nullopt,
       " (remove the temporary file: Is a directory); nothing of this run was kept: "
       "something else stands at that name or at its temporary file; remove it\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tools t;
    ASSERT_EQ(t.box({"load", "pmd"}).code, 0);
    const std::string before = read_text(t.machine_path());
    c.arrange(t);
    // Each Spawn is a copy, so the limit of this case can be set on it. All four programs meet the
    // same machine and the same fault.
    for (Spawn s : {Spawn{"tavik", {"/s"}}, Spawn{"taviksp", {"4000"}},
                    Spawn{"tavikbox", {"load", "mmd"}}, Spawn{"tavikbox", {"reset"}}}) {
      SCOPED_TRACE(s.program);
      s.file_size_limit = c.file_size_limit;
      std::string err;
      EXPECT_EQ(run_to_end(t, s, &err), 125);
      EXPECT_EQ(err, std::string(s.program) + ": cannot save the machine to " +
                         t.machine_path().string() + c.reason);
      // Checked after each program, so a changed file is blamed on the one that changed it. This
      // includes reset, which must not drop the old machine before the new one is saved.
      EXPECT_EQ(read_text(t.machine_path()), before);
    }
  }
}

TEST(ReliabilityWrite, AReadOnlyStateDirectoryKeepsTheOldMachine) {
  // Root may write to the directory whatever its mode, so the save would succeed.
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not stop root";
  Tools t;
  ASSERT_EQ(t.box({"load", "pmd"}).code, 0);
  const std::string before = read_text(t.machine_path());
  const std::filesystem::path dir = t.machine_path().parent_path();
  ::chmod(dir.c_str(), 0500);
  // Mode 0500 still lets the run read the machine but not create a file beside it. The mode is put
  // back before the checks, so the directory can be cleaned up even if one fails.
  const ProcessResult r = t.tavik({"/s"});
  ::chmod(dir.c_str(), 0700);
  EXPECT_EQ(r.code, 125);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "tavik: cannot save the machine to " + t.machine_path().string() +
                       " (create: Permission denied); nothing of this run was kept: check that " +
                       dir.string() + " is writable\n");
  EXPECT_EQ(read_text(t.machine_path()), before);
}

// Opening a pipe to read normally blocks until a writer comes, and none does here, so a program
// that opened it that way would hang the test.
TEST(ReliabilityWrite, AMachinePathThatIsNotAFileIsRefusedWithoutWaiting) {
  Tools t;
  const std::filesystem::path fifo = t.work_dir() / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_directories(t.work_dir() / "folder");
  for (const std::filesystem::path& p :
       {fifo, t.work_dir() / "folder", std::filesystem::path("/dev/null")}) {
    for (const char* program : {"tavik", "taviksp", "tavikbox"}) {
      SCOPED_TRACE(p.string() + " " + program);
      // tavikbox is given a command, reset; the other two are run without arguments.
      const std::vector<std::string> args = std::string(program) == "tavikbox"
                                                ? std::vector<std::string>{"reset"}
                                                : std::vector<std::string>{};
      const ProcessResult r = t.run(program, args, {"TAVIK_MACHINE=" + p.string()});
      EXPECT_EQ(r.code, 125);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, std::string(program) + ": the saved machine " + p.string() +
                           " is not a regular file; set TAVIK_MACHINE to a file name\n");
      // The refusal has to come before the lock is taken, or a lock file would be left beside the
      // path, for /dev/null even in /dev.
      EXPECT_FALSE(std::filesystem::exists(p.string() + ".lock"));
    }
  }
  // A run with enough rights could replace the device with a plain file, so its type is checked at
  // the end.
  struct stat st {};
  ASSERT_EQ(::stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
}

}  // namespace
}  // namespace tavik::test
