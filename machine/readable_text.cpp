#include "machine/readable_text.h"

#include <algorithm>
#include <cstdint>

#include "machine/cp932.h"

namespace tavik {

namespace {

constexpr bool is_trail_byte(uint8_t c) {
  return c >= 0x40 && c <= 0xFC && c != 0x7F;
}

// The PC-98 keeps its ruled lines in JIS rows 11 and 12 (lead byte 86h): the first 76
// cells of each row hold, in this order, the light and heavy pieces that Unicode lists
// from U+2500 (─ ━ │ ┃ ┄ ... ╋); row 11 is drawn half width, row 12 full width.
constexpr char32_t kRuledLineBase = 0x2500;
constexpr int kRuledLines = 76;

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// What an escape sequence at the start of `s` (s[0] is ESC) is, and how long it is.
enum class EscapeKind { kColour, kTerminalControl, kOther };
struct Escape {
  EscapeKind kind = EscapeKind::kOther;
  size_t length = 1;
};

constexpr bool in(uint8_t c, uint8_t lo, uint8_t hi) {
  return c >= lo && c <= hi;
}

Escape control_sequence(std::string_view s) {
  // ESC [ parameters (30h-3Fh) intermediates (20h-2Fh) final (40h-7Eh). A byte outside
  // these ends a broken sequence, which is dropped up to that byte.
  size_t i = 2;
  bool plain_parameters = true;
  while (i < s.size() && in(static_cast<uint8_t>(s[i]), 0x30, 0x3F)) {
    const char c = s[i];
    if (!((c >= '0' && c <= '9') || c == ';')) plain_parameters = false;
    ++i;
  }
  bool intermediates = false;
  while (i < s.size() && in(static_cast<uint8_t>(s[i]), 0x20, 0x2F)) {
    intermediates = true;
    ++i;
  }
  if (i >= s.size() || !in(static_cast<uint8_t>(s[i]), 0x40, 0x7E)) return {EscapeKind::kOther, i};
  const char final_byte = s[i];
  Escape e{EscapeKind::kOther, i + 1};
  if (plain_parameters && !intermediates) {
    if (final_byte == 'm') e.kind = EscapeKind::kColour;
    if (std::string_view("ABCDHJKf").find(final_byte) != std::string_view::npos)
      e.kind = EscapeKind::kTerminalControl;
  }
  return e;
}

Escape escape_at(std::string_view s) {
  if (s.size() < 2) return {EscapeKind::kOther, s.size()};
  const auto b1 = static_cast<uint8_t>(s[1]);
  switch (b1) {
    case '[':
      return control_sequence(s);
    case '*':  // clear screen
      return {EscapeKind::kOther, 2};
    case '=':  // ESC = row column: cursor position
      return {EscapeKind::kOther, std::min<size_t>(4, s.size())};
    default:
      break;
  }
  if (in(b1, 0x20, 0x2F)) {
    // ESC intermediates final: character set designations such as ESC ) 3.
    size_t i = 1;
    while (i < s.size() && in(static_cast<uint8_t>(s[i]), 0x20, 0x2F)) ++i;
    if (i < s.size() && in(static_cast<uint8_t>(s[i]), 0x30, 0x7E)) ++i;
    return {EscapeKind::kOther, i};
  }
  if (in(b1, 0x30, 0x7E)) return {EscapeKind::kOther, 2};  // ESC D, ESC E, ESC M, ...
  return {EscapeKind::kOther, 1};                          // a lone ESC
}

}  // namespace

std::optional<char32_t> nec_ruled_line(unsigned char lead, unsigned char trail) {
  if (lead != 0x86 || !is_trail_byte(trail)) return std::nullopt;
  int cell = 0;  // 0-based within its row
  if (trail <= 0x7E)
    cell = trail - 0x40;
  else if (trail <= 0x9E)
    cell = trail - 0x41;
  else
    cell = trail - 0x9F;
  if (cell >= kRuledLines) return std::nullopt;
  return kRuledLineBase + static_cast<char32_t>(cell);
}

std::string readable_text(std::string_view cp932, ReadableOptions options) {
  std::string out;
  out.reserve(cp932.size() + cp932.size() / 2);
  std::string run;  // bytes waiting for the CP932 conversion
  auto flush = [&] {
    if (run.empty()) return;
    out += cp932_to_utf8_lossy(run);
    run.clear();
  };

  for (size_t i = 0; i < cp932.size();) {
    const auto b = static_cast<uint8_t>(cp932[i]);
    if (b == 0x1B) {
      // 1Bh is never the second byte of a pair, so it always starts a sequence here.
      const Escape e = escape_at(cp932.substr(i));
      const bool keep = (e.kind == EscapeKind::kColour && options.colours) ||
                        (e.kind == EscapeKind::kTerminalControl && options.terminal_controls);
      if (keep) {
        flush();
        out.append(cp932.substr(i, e.length));
      }
      i += e.length;
      continue;
    }
    if (is_cp932_lead(b) && i + 1 < cp932.size() &&
        is_trail_byte(static_cast<uint8_t>(cp932[i + 1]))) {
      flush();
      if (const auto ruled = nec_ruled_line(b, static_cast<uint8_t>(cp932[i + 1]))) {
        append_utf8(out, *ruled);
      } else if (const auto pair = cp932_to_utf8(cp932.substr(i, 2))) {
        out += *pair;
      } else {
        out += "\uFFFD";  // one mark for the pair: its second byte is no character of its own
      }
      i += 2;
      continue;
    }
    run.push_back(static_cast<char>(b));
    ++i;
  }
  flush();
  return out;
}

std::string readable_line(std::string_view cp932) {
  const std::string text = readable_text(cp932);
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const auto u = static_cast<uint8_t>(c);
    if (c == '\t')
      out.push_back(' ');
    else if (u >= 0x20 && u != 0x7F)
      out.push_back(c);
  }
  const size_t first = out.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  const size_t last = out.find_last_not_of(' ');
  return out.substr(first, last - first + 1);
}

}  // namespace tavik
