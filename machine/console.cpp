#include "machine/console.h"

#include <cstdlib>
#include <string_view>

#include "machine/cp932.h"

namespace tavik {

namespace {

// Drops the colour escapes (ESC [ parameters m). Other bytes, other escapes included, stay.
// 1Bh is never the second byte of a double-byte character, so this is safe on CP932.
std::string strip_colours(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\x1b' && i + 1 < s.size() && s[i + 1] == '[') {
      size_t j = i + 2;
      while (j < s.size() && ((s[j] >= '0' && s[j] <= '9') || s[j] == ';')) ++j;
      if (j < s.size() && s[j] == 'm') {
        i = j;
        continue;
      }
    }
    out.push_back(s[i]);
  }
  return out;
}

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
      return cp932_to_utf8_lossy(strip_colours(cp932));
    case ConsoleMode::kUtf8:
      break;
  }
  return cp932_to_utf8_lossy(cp932);
}

}  // namespace tavik
