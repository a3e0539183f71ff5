// Shows a DOS program's console output on the host according to TAVIK_CONSOLE:
//   utf8   converted to UTF-8 with the colours, the PC-98's normal white shown as the
//          terminal's default foreground, and a reset at the end when a colour or
//          attribute is left set;
//   plain  converted, no escape sequence at all;
//   sjis   the bytes unchanged.
// Unset (or an unknown value, which is warned about): utf8 when standard output is a
// terminal and NO_COLOR is not set, else plain.
#pragma once

#include <string>
#include <string_view>

namespace tavik {

enum class ConsoleMode { kUtf8, kPlain, kSjis };

struct ConsoleChoice {
  ConsoleMode mode = ConsoleMode::kPlain;
  // Empty, or one line (without the program's name or a newline) for standard error.
  std::string warning;
};

// From TAVIK_CONSOLE and NO_COLOR; `output_is_terminal` says whether standard output is.
ConsoleChoice console_mode_from_env(bool output_is_terminal);

// The mode for this process's standard output; the warning about TAVIK_CONSOLE, if any,
// goes to standard error, named by `program`.
ConsoleMode console_mode_for_stdout(std::string_view program);

std::string render_console(std::string_view cp932, ConsoleMode mode);

}  // namespace tavik
