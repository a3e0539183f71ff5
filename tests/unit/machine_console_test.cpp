// CP932 at the host boundary and how the host console shows a program's output.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "machine/text/console.h"
#include "machine/text/cp932.h"

namespace tavik::test {
namespace {

TEST(MachineCp932, ConvertsBothWaysAndRefusesWhatHasNoForm) {
  EXPECT_EQ(sjis(u8"～"), "\x81\x60");
  EXPECT_EQ(sjis("ｵﾌﾟｼｮﾝ"), "\xB5\xCC\xDF\xBC\xAE\xDD");  // half-width katakana: one byte each
  EXPECT_EQ(sjis("\\~"), "\\~");                          // ASCII stays ASCII
  EXPECT_EQ(sjis("ソ").data(), sjis("ソ").data());        // cached: one copy
  EXPECT_EQ(cp932_to_utf8("\x8B\xC8").value(), "曲");
  EXPECT_FALSE(utf8_to_cp932("\xF0\x9F\x8E\xB5"));  // U+1F3B5, no Shift-JIS form
  EXPECT_FALSE(utf8_to_cp932("\xFF"));              // not UTF-8
  EXPECT_FALSE(cp932_to_utf8("\x8B"));              // a lead byte cut off
  EXPECT_FALSE(cp932_to_utf8("a\x81\x20z"));        // a lead byte without a second byte
  EXPECT_THROW(sjis("\xF0\x9F\x8E\xB5"), std::logic_error);

  // Lossy: what does not convert is shown as U+FFFD, and what follows is kept.
  EXPECT_EQ(cp932_to_utf8_lossy("a\x81\x20z\x8B\xC8"), "a\uFFFD z曲");
  EXPECT_EQ(cp932_to_utf8_lossy("\x8B"), "\uFFFD");
}

TEST(MachineConsole, RendersByMode) {
  const std::string out = "\x1b[36m\x8B\xC8\x1b[37m\n\x1b[2J";
  struct Case {
    ConsoleMode mode;
    std::string expected;
  };
  for (const Case& c :
       {Case{ConsoleMode::kSjis, out}, Case{ConsoleMode::kUtf8, "\x1b[36m曲\x1b[39m\n"},
        Case{ConsoleMode::kPlain, "曲\n"}}) {
    EXPECT_EQ(render_console(out, c.mode), c.expected) << static_cast<int>(c.mode);
  }
  EXPECT_EQ(render_console("\x1b[31mbad \xFF\x1b[37m", ConsoleMode::kPlain), "bad \uFFFD");
}

// In utf8 the PC-98's normal white is the terminal's own foreground, and whatever a run
// leaves set is reset at its end, so that the shell's next lines keep their colours.
TEST(MachineConsole, Utf8ColoursEndAtTheTerminalsDefault) {
  struct Case {
    std::string in;
    std::string expected;
  };
  const Case cases[] = {
      {"\x1b[33mA\x1b[37m\r\n", "\x1b[33mA\x1b[39m\r\n"},
      {"\x1b[1;37mA", "\x1b[1;39mA\x1b[0m"},  // bold is left set
      {"\x1b[31mA", "\x1b[31mA\x1b[0m"},
      {"\x1b[44mA\x1b[49m", "\x1b[44mA\x1b[49m"},
      {"\x1b[7mA\x1b[0m", "\x1b[7mA\x1b[0m"},
      {"\x1b[mA", "\x1b[0mA"},
      // 37 as the index of an extended colour is no white.
      {"\x1b[38;5;37mA\x1b[39m", "\x1b[38;5;37mA\x1b[39m"},
      {"\x1b[48;2;37;37;37mA", "\x1b[48;2;37;37;37mA\x1b[0m"},
      {"no colour", "no colour"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(render_console(c.in, ConsoleMode::kUtf8), c.expected);
  }
}

// Sets or clears an environment variable for the length of a scope.
class EnvSetting {
 public:
  EnvSetting(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  ~EnvSetting() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(MachineConsole, ModeFromTheEnvironment) {
  struct Case {
    const char* console;
    const char* no_color;
    bool terminal;
    ConsoleMode mode;
    bool warned;
  };
  constexpr ConsoleMode kUtf8 = ConsoleMode::kUtf8, kPlain = ConsoleMode::kPlain,
                        kSjis = ConsoleMode::kSjis;
  const Case cases[] = {
      // Unset: colours on a terminal only, and not with NO_COLOR.
      {nullptr, nullptr, true, kUtf8, false},
      {nullptr, nullptr, false, kPlain, false},
      {nullptr, "1", true, kPlain, false},
      {nullptr, "", true, kUtf8, false},
      {"", nullptr, true, kUtf8, false},
      // Asked for by name: as asked, into a pipe too, NO_COLOR or not.
      {"utf8", nullptr, false, kUtf8, false},
      {"utf8", "1", true, kUtf8, false},
      {"plain", nullptr, true, kPlain, false},
      {"sjis", "1", false, kSjis, false},
      // Anything else: a warning, then the default.
      {"bogus", nullptr, true, kUtf8, true},
      {"UTF8", nullptr, false, kPlain, true},
      {"bogus", "1", true, kPlain, true},
  };
  for (const Case& c : cases) {
    EnvSetting a("TAVIK_CONSOLE", c.console);
    EnvSetting b("NO_COLOR", c.no_color);
    const ConsoleChoice choice = console_mode_from_env(c.terminal);
    SCOPED_TRACE(std::string(c.console ? c.console : "-") + " " + (c.no_color ? c.no_color : "-") +
                 (c.terminal ? " terminal" : " pipe"));
    EXPECT_EQ(choice.mode, c.mode);
    EXPECT_EQ(!choice.warning.empty(), c.warned) << choice.warning;
  }
  EnvSetting a("TAVIK_CONSOLE", "x\x1b[2J");
  EXPECT_EQ(console_mode_from_env(false).warning,
            "TAVIK_CONSOLE=x\\x1B[2J is not utf8, plain or sjis; using plain");
}

}  // namespace
}  // namespace tavik::test
