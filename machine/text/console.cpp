#include "machine/text/console.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "machine/text/readable_text.h"

namespace tavik {

namespace {

bool env_set(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0';
}

// A value as a warning shows it: printable ASCII as it is, anything else as \xHH.
std::string shown(std::string_view v) {
  std::string out;
  for (char c : v) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u < 0x7F) {
      out.push_back(c);
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", u);
      out += hex;
    }
  }
  return out;
}

// Which colours and attributes a run of SGR sequences has left set.
class GraphicState {
 public:
  // Applies the parameters of one ESC [ ... m and returns them as the host should get them:
  // the PC-98's normal white (37) is its default foreground, so it becomes 39.
  std::string apply(std::string_view params) {
    std::vector<int> p;
    int value = 0;
    for (char c : params) {
      if (c == ';') {
        p.push_back(value);
        value = 0;
      } else {
        value = value * 10 + (c - '0');
        if (value > 9999) value = 9999;
      }
    }
    p.push_back(value);
    std::string out;
    for (size_t i = 0; i < p.size();) {
      int v = p[i];
      if (v == 38 || v == 48) {
        // Extended colour: 5;n or 2;r;g;b follow, and are no parameters of their own.
        (v == 38 ? foreground_ : background_) = true;
        size_t n = 1;
        if (i + 1 < p.size()) n += p[i + 1] == 5 ? 2 : p[i + 1] == 2 ? 4 : 0;
        for (size_t k = 0; k < n && i < p.size(); ++k) append(out, p[i++]);
        continue;
      }
      ++i;
      if (v == 37) v = 39;
      if (v == 0) {
        foreground_ = background_ = other_ = false;
      } else if (v == 39) {
        foreground_ = false;
      } else if (v == 49) {
        background_ = false;
      } else if ((v >= 30 && v <= 37) || (v >= 90 && v <= 97)) {
        foreground_ = true;
      } else if ((v >= 40 && v <= 47) || (v >= 100 && v <= 107)) {
        background_ = true;
      } else {
        // Bold, reverse and the rest: only a full reset is sure to clear them all.
        other_ = true;
      }
      append(out, v);
    }
    return out;
  }
  bool anything_set() const { return foreground_ || background_ || other_; }

 private:
  static void append(std::string& out, int v) {
    if (!out.empty()) out.push_back(';');
    out += std::to_string(v);
  }
  bool foreground_ = false;
  bool background_ = false;
  bool other_ = false;
};

// `text` holds only colour escapes (ESC [ digits and ';' m), as readable_text left them.
std::string colours_for_host(std::string_view text) {
  GraphicState state;
  std::string out;
  out.reserve(text.size() + 8);
  for (size_t i = 0; i < text.size();) {
    if (text[i] != '\x1b') {
      out.push_back(text[i++]);
      continue;
    }
    const size_t end = text.find('m', i);
    if (end == std::string_view::npos) break;  // cannot happen: readable_text keeps whole ones
    out += "\x1b[" + state.apply(text.substr(i + 2, end - i - 2)) + "m";
    i = end + 1;
  }
  if (state.anything_set()) out += "\x1b[0m";
  return out;
}

}  // namespace

ConsoleChoice console_mode_from_env(bool output_is_terminal) {
  ConsoleChoice choice;
  const char* v = std::getenv("TAVIK_CONSOLE");
  const std::string_view mode = v != nullptr ? v : "";
  if (mode == "sjis") return {ConsoleMode::kSjis, ""};
  if (mode == "plain") return {ConsoleMode::kPlain, ""};
  // Asked for by name, colours go also into a pipe and win over NO_COLOR.
  if (mode == "utf8") return {ConsoleMode::kUtf8, ""};
  choice.mode =
      output_is_terminal && !env_set("NO_COLOR") ? ConsoleMode::kUtf8 : ConsoleMode::kPlain;
  if (v != nullptr && !mode.empty())
    choice.warning = "TAVIK_CONSOLE=" + shown(mode) + " is not utf8, plain or sjis; using " +
                     (choice.mode == ConsoleMode::kUtf8 ? "utf8" : "plain");
  return choice;
}

std::string render_console(std::string_view cp932, ConsoleMode mode) {
  switch (mode) {
    case ConsoleMode::kSjis:
      return std::string(cp932);
    case ConsoleMode::kPlain:
      return readable_text(cp932, {.colours = false});
    case ConsoleMode::kUtf8:
      break;
  }
  return colours_for_host(readable_text(cp932, {.colours = true}));
}

}  // namespace tavik

namespace tavik {

ConsoleMode console_mode_for_stdout(std::string_view program) {
  const ConsoleChoice choice = console_mode_from_env(::isatty(STDOUT_FILENO) == 1);
  if (!choice.warning.empty()) {
    const std::string line = std::string(program) + ": " + choice.warning + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
  }
  return choice.mode;
}

}  // namespace tavik
