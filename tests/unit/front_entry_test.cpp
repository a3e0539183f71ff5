/*
 * Runs the player's command line in an emulated machine and compares the exit code, the exact
 * bytes printed and the calls that resident drivers receive. A typical test builds a World with
 * the drivers it needs, runs `w.tavik` and reads the call log or a driver's record afterwards.
 * Lower-casing and number parsing are also tested directly, because option matching, file messages
 * and FPLAY song numbers all rest on them. Expected calls are ordered lists, so a missing, extra
 * or swapped call fails.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "player/front/entry.h"
#include "player/front/number.h"
#include "player/handlers/common_steps.h"
#include "tests/support/expect.h"
#include "tests/support/help_screen.h"
#include "tests/support/world.h"

namespace tavik::test {
namespace {

TEST(FrontEntry, BannerComesFirstOnEveryRun) {
  World w;
  const std::string b = banner();
  EXPECT_EQ(b.substr(0, 5), "\x1b[36m");
  EXPECT_NE(b.find("Tavik"), std::string::npos);
  EXPECT_NE(b.find("v3.2b"), std::string::npos);
  EXPECT_EQ(b.substr(b.size() - 7), "\x1b[37m\n\n");
  // The first element spells out its type, which lets the bare braces after it become string
  // vectors too. The three runs leave by different ways: the help screen, an option and a missing
  // file.
  for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"/s"}, {"missing.m"}}) {
    EXPECT_EQ(w.tavik(args).out.substr(0, b.size()), b);
  }
}

TEST(FrontEntry, HelpScreenWithoutArgumentOrAfterSlashQuestion) {
  const std::string help = help_screen();
  // The half-width katakana are single bytes; the two ideographic spaces 81h 40h each.
  ASSERT_NE(help.find("[\xD0\xAD\xB0\xBC\xDE\xAF\xB8\xCC\xA7\xB2\xD9]"), std::string::npos);
  ASSERT_NE(help.find("\n\x81\x40\x81\x40     /s"), std::string::npos);
  // Text glued to /? and arguments after it are ignored, unlike /s, where /sx is already a file
  // name. PMD is resident so that a stray driver call would have something to reach and would show
  // in the log.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, {"/?"}, {"/?xyz"}, {"/?", "3"}}) {
    World w{"pmd"};
    RunResult r = w.tavik(args);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, banner() + help);
    EXPECT_TRUE(w.machine.call_log.empty());
  }
}

// The rule looks at the preceding byte alone and does not track character boundaries. In 88h 9Fh Z
// the 9Fh is a second byte, but it lies in 81h..EFh, so Z stays upper case. In 83h 41h B the byte
// before B is 41h, so B becomes b.
TEST(FrontEntry, LowerCasingKeepsBytesAfterHighBytes) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"MUSIC.BIN", "music.bin"},
      {"/S", "/s"},
      {"\x83\x41"
       "B.M",
       "\x83\x41"
       "b.m"},  // "ア" is 83h 41h: its second byte stays
      {"\x88\x9F"
       "Z",
       "\x88\x9F"
       "Z"},                         // after a second byte in 81h..EFh
      {"\xB1Z", "\xB1Z"},            // after half-width katakana
      {"\x81Z\xEFZ", "\x81Z\xEFZ"},  // the range's ends
      {"\x80Z\xF0Z", "\x80z\xF0z"},  // just outside it
      {"A\x83", "a\x83"},            // the first byte is always mapped
  };
  for (const Case& c : cases) {
    std::string s = c.in;
    lower_case_in_place(s);
    EXPECT_EQ(s, c.out) << c.in;
  }
}

// The value wraps and does not saturate. 65548 is 65536 + 12 and gives 12; 32768 is 8000h and
// gives -32768. The twenty nines are 10^20 - 1, and since 65536 divides 10^20 the low word is
// FFFFh, or -1.
TEST(FrontEntry, NumberValueOfAnArgument) {
  struct Case {
    std::string text;
    int16_t value;
  };
  const Case cases[] = {
      {"12", 12},        {"65548", 12},
      {"256", 256},      {"-1", -1},
      {"+7x", 7},        {" \t 5", 5},
      {"1 2", 1},        {"abc", 0},
      {"", 0},           {"-", 0},
      {"32768", -32768}, {"99999999999999999999", -1},  // low 16 bits of the decimal value
      {"12.m", 12},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_number16(c.text), c.value) << c.text;
}

TEST(FrontOptions, StopAndFadeReachEveryResidentDriver) {
  struct Case {
    std::string arg;
    std::vector<CommandCall> calls;
    std::string state;
  };
  // The option is lower-cased first, so /S stops as /s does.
  const std::vector<CommandCall> stop = {
      {0x60, 0x0100, 0, 0}, {0xF1, 0x0000, 3, 3}, {0xF2, 0x0300, 3, 3}, {0xD2, 0x0000, 3, 3},
      {0x7E, 0x0000, 3, 0}, {0x7E, 0x0003, 3, 0}, {0xD2, 0x0000, 3, 0}};
  const Case cases[] = {
      {"/s", stop, "stopped"},
      {"/S", stop, "stopped"},
      {"/f",
       {{0x60, 0x0205, 0, 0},
        {0xF1, 0x0000, 3, 1},
        {0xF2, 0x0200, 3, 1},
        {0xD2, 0x1209, 3, 1},
        {0x7E, 0x0006, 3, 0x10},
        {0xD2, 0x1008, 3, 0x10}},
       "fading"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arg);
    World w;
    for (const char* name : {"pmd", "trpschrn", "mdrv98", "fmp2", "mmdr"}) w.load(name);
    RunResult r = w.tavik({c.arg});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, banner());
    // Comparing whole vectors pins the order across drivers as well as the calls themselves. The
    // state check below then shows that every driver acted on them.
    EXPECT_EQ(command_calls(w.machine, false), c.calls);
    for (const char* name : {"pmd", "trpschrn", "mdrv98", "fmp2", "mmdr"})
      EXPECT_EQ(w.record(name).state, c.state) << name;
  }
}

TEST(FrontOptions, FmxGetsItsTwoStopCalls) {
  // With its answer set to 0, mmdr gets call 0000h twice before 0003h, against once in the table
  // above.
  World w{"fmx", {"mmdr", {{"answer", "0"}}}};
  RunResult r = w.tavik({"/s"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(command_calls(w.machine, false), (std::vector<CommandCall>{{0x60, 0x0100, 0, 0},
                                                                       {0x60, 0x0F00, 0, 0},
                                                                       {0x7E, 0x0000, 0, 0},
                                                                       {0x7E, 0x0000, 0, 1},
                                                                       {0x7E, 0x0003, 0, 1}}));
  EXPECT_EQ(w.record("fmx").state, "stopped");
}

TEST(FrontOptions, NothingResidentOnlyTheBanner) {
  for (const char* arg : {"/s", "/f"}) {
    World w;
    RunResult r = w.tavik({arg});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, banner());
    EXPECT_TRUE(command_calls(w.machine, false).empty());
  }
}

// An option must match the whole argument once it is lower-cased. Anything else is looked up as a
// file, so /F1 is reported as /f1 with code 6. PMD is resident to show that no stop or fade call
// goes out by mistake.
TEST(FrontOptions, NearMissesAreFileNames) {
  for (const char* arg : {"/sx", "/x", "/F1", "/"}) {
    World w{"pmd"};
    std::string lower = arg;
    lower_case_in_place(lower);
    RunResult r = w.tavik({arg});
    EXPECT_EQ(r.code, 6) << arg;
    EXPECT_EQ(r.out, banner() + red("指定ファイル " + lower + " が見つかりません"));
    EXPECT_TRUE(command_calls(w.machine, false).empty());
  }
}

// Code 3 instead of 6 shows that the upper-case spelling was recognised as an option. The buffer
// program is not loaded here, so the run ends with the line asking for it.
TEST(FrontOptions, BufferClearGoesToTheBufferService) {
  World w;
  RunResult r = w.tavik({"/BFCLR"});
  EXPECT_EQ(r.code, 3);
  EXPECT_EQ(r.out, banner() + need_buffer_line());
}

std::string fplay_lines(int n) {
  return green("fplay.com の曲番号指定(0～255)を確認しました") + resident_line("FPLAY.COM") + "\n" +
         yellow("データファイルの " + std::to_string(n) + " 番を演奏します");
}

TEST(FrontFplay, BareNumberPlaysAnFplaySong) {
  struct Case {
    std::string arg;
    int song;
  };
  // With FPLAY resident, text without digits still selects a song, because it parses to 0. 65548
  // wraps to 12, and the message prints the wrapped value, not the argument as typed.
  for (const Case& c : {Case{"12", 12}, Case{"65548", 12}, Case{"0", 0}, Case{"255", 255},
                        Case{"abc", 0}, Case{"-0", 0}}) {
    SCOPED_TRACE(c.arg);
    World w{"fplay", "pmd"};
    RunResult r = w.tavik({c.arg});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, banner() + fplay_lines(c.song));
    // "～" is 81h 60h.
    EXPECT_NE(r.out.find("(0\x81\x60"
                         "255)"),
              std::string::npos);
    // The stop walk first, then the song call.
    EXPECT_EQ(command_calls(w.machine, false),
              (std::vector<CommandCall>{{0x60, 0x0100, 0, 0},
                                        {0x7F, 0x0300, 0, 0},
                                        {0x7F, static_cast<uint16_t>(c.song), 0, 0}}));
    EXPECT_EQ(w.record("fplay").state, "playing");
  }
}

// The parsed value alone does not decide. 12.m parses to 12 and 65536.0 wraps to 0, both within 0
// to 255, yet both are taken as file names. 256 and -1 are names because they fall outside the
// range.
TEST(FrontFplay, OtherArgumentsAreFileNames) {
  for (const char* arg : {"256", "-1", "12.m", "65536.0"}) {
    World w{"fplay"};
    RunResult r = w.tavik({arg});
    EXPECT_EQ(r.code, 6) << arg;
    EXPECT_EQ(r.out, banner() + red(std::string("指定ファイル ") + arg + " が見つかりません"));
    EXPECT_TRUE(command_calls(w.machine, false).empty());
  }
  World w{"pmd"};  // without FPLAY a number is a file name too
  RunResult r = w.tavik({"12"});
  EXPECT_EQ(r.code, 6);
  EXPECT_EQ(r.out, banner() + red("指定ファイル 12 が見つかりません"));
}

// A directory that matches the name gives the same message and code as no file at all.
TEST(FrontFiles, MissingAndDirectoryAreNotFound) {
  World w;
  std::filesystem::create_directory(w.dir() / "songs");
  RunResult r = w.tavik({"MISSING.M"});
  EXPECT_EQ(r.code, 6);
  EXPECT_EQ(r.out, banner() + red("指定ファイル missing.m が見つかりません"));
  r = w.tavik({"SONGS"});
  EXPECT_EQ(r.code, 6);
  EXPECT_EQ(r.out, banner() + red("指定ファイル songs が見つかりません"));
}

TEST(FrontFiles, UnknownDataIsNotSupported) {
  const std::vector<uint8_t> text = {'h', 'e', 'l', 'l', 'o', ',', ' ',
                                     'w', 'o', 'r', 'l', 'd', '\n'};
  struct Case {
    std::string host_name, arg, shown;
  };
  const Case cases[] = {
      {"notes.txt", "notes.txt", "notes.txt"},
      // Seen lower-cased by the player, found by the DOS layer regardless of case.
      {"MUSIC.BIN", "MUSIC.BIN", "music.bin"},
      // Japanese names: "ア" keeps its second byte 41h, the rest is lower-cased.
      {"アB.M", sj("アB.M"), sj("アb.m")},
      {"曲.txt", sj("曲.TXT"), sj("曲.txt")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host_name);
    World w;
    w.write_file(c.host_name, text);
    // The song number 2 plays no part: the data is refused before a number could matter, so the
    // result is code 1 and not a range message.
    RunResult r = w.tavik({c.arg, "2"});
    EXPECT_EQ(r.code, 1);
    // `c.shown` is already in the output's encoding, so only the literal text goes through `sj`
    // and the colour codes are written out by hand.
    EXPECT_EQ(r.out, banner() + "\x1b[31m" + c.shown + sj(" は tavik サポート外のデータです") +
                         "\x1b[37m\n");
  }
}

}  // namespace
}  // namespace tavik::test
