// CP932 at the host boundary and how the host console shows a program's output.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "machine/console.h"
#include "machine/cp932.h"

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
       {Case{ConsoleMode::kSjis, out}, Case{ConsoleMode::kUtf8, "\x1b[36m曲\x1b[37m\n\x1b[2J"},
        Case{ConsoleMode::kPlain, "曲\n\x1b[2J"}}) {
    EXPECT_EQ(render_console(out, c.mode), c.expected) << static_cast<int>(c.mode);
  }
  EXPECT_EQ(render_console("\x1b[31mbad \xFF\x1b[37m", ConsoleMode::kPlain), "bad \uFFFD");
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
    ConsoleMode mode;
  };
  const Case cases[] = {
      {nullptr, nullptr, ConsoleMode::kUtf8},  {"utf8", nullptr, ConsoleMode::kUtf8},
      {"plain", nullptr, ConsoleMode::kPlain}, {"sjis", nullptr, ConsoleMode::kSjis},
      {nullptr, "1", ConsoleMode::kPlain},     {"utf8", "1", ConsoleMode::kPlain},
      {"sjis", "1", ConsoleMode::kSjis},       {nullptr, "", ConsoleMode::kUtf8},
      {"bogus", nullptr, ConsoleMode::kUtf8},
  };
  for (const Case& c : cases) {
    EnvSetting a("TAVIK_CONSOLE", c.console);
    EnvSetting b("NO_COLOR", c.no_color);
    EXPECT_EQ(console_mode_from_env(), c.mode)
        << (c.console ? c.console : "-") << " " << (c.no_color ? c.no_color : "-");
  }
}

}  // namespace
}  // namespace tavik::test
