#include "machine/console.h"

#include <cstdlib>
#include <string_view>

#include "machine/readable_text.h"

namespace tavik {

namespace {

bool env_set(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0';
}

}  // namespace

ConsoleMode console_mode_from_env() {
  const char* v = std::getenv("TAVIK_CONSOLE");
  const std::string_view mode = v != nullptr ? v : "";
  if (mode == "sjis") return ConsoleMode::kSjis;
  if (mode == "plain" || env_set("NO_COLOR")) return ConsoleMode::kPlain;
  return ConsoleMode::kUtf8;
}

std::string render_console(std::string_view cp932, ConsoleMode mode) {
  switch (mode) {
    case ConsoleMode::kSjis:
      return std::string(cp932);
    case ConsoleMode::kPlain:
      return readable_text(cp932, {.colours = false, .terminal_controls = true});
    case ConsoleMode::kUtf8:
      break;
  }
  // The PC-98 console's own escapes (ESC [>1h, ESC )3, ...) would upset a host terminal;
  // colours and the plain ANSI controls mean the same on both and stay.
  return readable_text(cp932, {.colours = true, .terminal_controls = true});
}

}  // namespace tavik
