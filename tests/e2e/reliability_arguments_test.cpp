// Arguments that a program cannot take as they are, and files that are not what they
// seem: each gets a clear line and a defined exit code, never a crash or a hang.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <random>
#include <thread>

#include "tests/builders/pmd.h"
#include "tests/support/tools.h"

namespace tavik::test {
namespace {

TEST(ReliabilityArguments, EachBadArgumentGetsAClearLineAndADefinedCode) {
  const std::string long_name(10000, 'a');
  const std::string shown_long = std::string(60, 'a') + "... (10004 bytes)";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int code;
    std::string err;  // empty: the program's own message on standard output
  };
  const Case cases[] = {
      {"empty", {""}, 6, ""},
      {"10,000 bytes", {long_name}, 6, ""},
      {"10,000 bytes with no Shift-JIS form",
       {long_name + "\xF0\x9F\x8E\xB5"},
       125,
       "tavik: the argument \"" + shown_long +
           "\" has no Shift-JIS form (U+1F3B5 is not in Shift-JIS); use a name made of "
           "characters that Shift-JIS has\n"},
      {"not UTF-8",
       {"\xFF\xFE\x1B[31m.m"},
       125,
       "tavik: the argument \"\\xFF\\xFE\\x1B[31m.m\" is not valid UTF-8; give names as UTF-8 "
       "text\n"},
      {"an encoded surrogate",
       {"\xED\xA0\x80.m"},
       125,
       "tavik: the argument \"\\xED\\xA0\\x80.m\" is not valid UTF-8; give names as UTF-8 "
       "text\n"},
      {"a device", {"/dev/zero"}, 6, ""},
      {"a directory", {"folder"}, 6, ""},
      {"a named pipe", {"pipe"}, 6, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tools t;
    std::filesystem::create_directories(t.work_dir() / "folder");
    ASSERT_EQ(::mkfifo((t.work_dir() / "pipe").c_str(), 0600), 0);
    const ProcessResult r = t.tavik(c.args);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.err, c.err);
    if (c.err.empty()) {
      // One red line ends what the player printed.
      ASSERT_GE(r.out.size(), 6u);
      EXPECT_EQ(r.out.substr(r.out.size() - 6), "\x1B[37m\n");
      EXPECT_NE(r.out.rfind("\x1B[31m"), std::string::npos);
    } else {
      EXPECT_EQ(r.out, "");
      EXPECT_FALSE(std::filesystem::exists(t.machine_path()));  // nothing ran
    }
  }
  // taviksp converts its arguments the same way.
  Tools t;
  const ProcessResult r = t.taviksp({"\xFF"});
  EXPECT_EQ(r.code, 125);
  EXPECT_EQ(r.err,
            "taviksp: the argument \"\\xFF\" is not valid UTF-8; give names as UTF-8 text\n");
}

TEST(ReliabilityArguments, ASongThatShrinksWhileItIsReadIsNeverAFault) {
  Tools t;
  ASSERT_EQ(t.box({"load", "pmd"}).code, 0);
  const std::vector<uint8_t> song = pmd_song(60000, 7);
  ASSERT_EQ(t.play("song.m", song).code, 0);

  // The file is cut to a random length and written whole again, over and over, in place.
  std::atomic<bool> stop{false};
  std::thread cutter([&] {
    const std::string path = (t.work_dir() / "song.m").string();
    std::mt19937 rng(5);
    while (!stop) {
      std::filesystem::resize_file(path, rng() % song.size());
      std::this_thread::sleep_for(std::chrono::microseconds(rng() % 300));
      std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
      f.write(reinterpret_cast<const char*>(song.data()),
              static_cast<std::streamsize>(song.size()));
    }
  });
  for (int i = 0; i < 40; ++i) {
    const ProcessResult r = t.tavik({"song.m"});
    EXPECT_TRUE(r.code == 0 || r.code == 1) << r.code << " " << r.err;  // played, or not a song
    EXPECT_EQ(r.err, "");
  }
  stop = true;
  cutter.join();
  EXPECT_EQ(t.box({"status"}).code, 0);
}

}  // namespace
}  // namespace tavik::test
