// Many runs of the three programs against one saved machine at once: they queue on its
// lock, each ends as it would alone, and no change is lost. A lock held for too long is
// given up with a line that names its holder.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <iterator>
#include <set>
#include <thread>

#include "machine/saved/saved_machine.h"
#include "residents/standin.h"
#include "tests/e2e/reliability_util.h"
#include "world/world.h"

namespace tavik::test {
namespace {

// A load with a small buffer where the stand-in has one: whatever order the loads and
// unloads take, all eleven fit in memory beside the player.
std::vector<std::string> load_args(const char* standin) {
  std::vector<std::string> args{"load", standin};
  if (find_standin(standin)->has_buffer) args.insert(args.end(), {"--buffer", "4096"});
  return args;
}

TEST(ReliabilityContention, FiftyMixedRunsAllCompleteAndNoChangeIsLost) {
  Tools t;
  ASSERT_EQ(t.box({"reset"}).code, 0);
  const ProcessResult alone = t.tavik({"/s"});
  ASSERT_EQ(alone.code, 0);

  // Stand-ins on vectors of their own, each with a chain of loads and unloads run in order
  // while all chains and the player runs go at once. Every second one starts resident.
  struct Chain {
    const char* standin;
    bool resident_at_start;
    int commands;  // alternating unload/load (or load/unload), 2 or 3 of them
  };
  const Chain chains[] = {
      {"pmd", true, 3},   {"mmd", false, 3},      {"hmm", true, 3},   {"pps", false, 2},
      {"mbmus", true, 2}, {"emi", false, 2},      {"mmdr", true, 2},  {"fplay", false, 2},
      {"fmp", true, 2},   {"trpschrn", false, 2}, {"play5", true, 2},
  };
  int box_commands = 0;
  for (const Chain& c : chains) {
    box_commands += c.commands;
    if (c.resident_at_start) {
      ASSERT_EQ(t.box(load_args(c.standin)).code, 0) << c.standin;
    }
  }
  ASSERT_EQ(box_commands, 25);
  constexpr int kPlayerRuns = 25;
  uint32_t serial_before = 0;
  {
    SavedMachine saved(t.machine_path().string(), world_routine_kinds());
    serial_before = saved.machine().run_serial;
  }

  std::vector<std::future<std::vector<ProcessResult>>> runs;
  for (const Chain& c : chains)
    runs.push_back(std::async(std::launch::async, [&t, c] {
      std::vector<ProcessResult> out;
      bool resident = c.resident_at_start;
      for (int k = 0; k < c.commands; ++k, resident = !resident)
        out.push_back(
            t.box(resident ? std::vector<std::string>{"unload", c.standin} : load_args(c.standin)));
      return out;
    }));
  for (int i = 0; i < kPlayerRuns; ++i)
    runs.push_back(std::async(std::launch::async,
                              [&t] { return std::vector<ProcessResult>{t.tavik({"/s"})}; }));

  for (size_t i = 0; i < runs.size(); ++i) {
    for (const ProcessResult& r : runs[i].get()) {
      SCOPED_TRACE(i < std::size(chains) ? chains[i].standin : "tavik /s");
      EXPECT_EQ(r.code, 0) << r.err;
      EXPECT_EQ(r.err, "");
      if (i >= std::size(chains)) {
        EXPECT_EQ(r.out, alone.out);
      }
    }
  }

  SavedMachine saved(t.machine_path().string(), world_routine_kinds());
  EXPECT_EQ(saved.machine().run_serial, serial_before + kPlayerRuns);
  std::set<std::string> expected, resident;
  for (const Chain& c : chains)
    if (c.resident_at_start != (c.commands % 2 == 1)) expected.insert(c.standin);
  for (const auto& [name, rec] : saved.machine().residents) resident.insert(name);
  EXPECT_EQ(resident, expected);
}

TEST(ReliabilityContention, ALockHeldTooLongIsGivenUpNamingItsHolder) {
  Tools t;
  ASSERT_EQ(t.box({"reset"}).code, 0);
  const std::string before = [&] {
    std::ifstream f(t.machine_path(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }();
  Child holder = start(t, {"tavik", {"/s"}, {"TAVIK_TEST_PAUSE_AFTER_LOAD_MS=20000"}});
  const std::string mark = std::to_string(holder.pid) + " tavik\n";
  const std::filesystem::path lock = t.machine_path().string() + ".lock";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    std::ifstream f(lock);
    const std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (text == mark) break;
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the holder never took the lock";
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }

  for (const char* program : {"tavik", "taviksp", "tavikbox"}) {
    SCOPED_TRACE(program);
    const std::vector<std::string> args = std::string(program) == "tavikbox"
                                              ? std::vector<std::string>{"status"}
                                              : std::vector<std::string>{"/s"};
    const ProcessResult r = t.run(program, args, {"TAVIK_TEST_LOCK_WAIT_MS=200"});
    EXPECT_EQ(r.code, 125);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, std::string(program) + ": the saved machine " + t.machine_path().string() +
                         " is locked by tavik (pid " + std::to_string(holder.pid) +
                         ") for longer than 200 ms; try again when it has finished\n");
  }
  ::kill(holder.pid, SIGKILL);
  EXPECT_EQ(finish(holder), 128 + SIGKILL);
  // Its lock ended with it, and the machine is the one it loaded.
  std::ifstream f(t.machine_path(), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()),
            before);
  const ProcessResult after = t.tavik({"/s"});
  EXPECT_EQ(after.code, 0) << after.err;
}

}  // namespace
}  // namespace tavik::test
