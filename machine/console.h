// Shows a DOS program's console output on the host according to TAVIK_CONSOLE:
// utf8 (default) converts and keeps colours, plain converts and drops colour escapes
// (also when NO_COLOR is set), sjis passes the bytes through unchanged.
#pragma once

#include <string>
#include <string_view>

namespace tavik {

enum class ConsoleMode { kUtf8, kPlain, kSjis };

ConsoleMode console_mode_from_env();
std::string render_console(std::string_view cp932, ConsoleMode mode);

}  // namespace tavik
