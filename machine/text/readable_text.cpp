#include "machine/text/readable_text.h"

#include <algorithm>
#include <cstdint>

#include "machine/text/cp932.h"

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

// An escape sequence at the start of `s` (s[0] is ESC): whether it sets colours (ESC [
// digits and ';' m), and how long it is.
struct Escape {
  bool colour = false;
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
  if (i >= s.size() || !in(static_cast<uint8_t>(s[i]), 0x40, 0x7E)) return {false, i};
  return {plain_parameters && !intermediates && s[i] == 'm', i + 1};
}

Escape escape_at(std::string_view s) {
  if (s.size() < 2) return {false, s.size()};
  const auto b1 = static_cast<uint8_t>(s[1]);
  switch (b1) {
    case '[':
      return control_sequence(s);
    case '*':  // the PC-98's clear screen
      return {false, 2};
    case '=':  // ESC = row column: the PC-98's cursor position
      return {false, std::min<size_t>(4, s.size())};
    default:
      break;
  }
  if (in(b1, 0x20, 0x2F)) {
    // ESC intermediates final: character set designations such as ESC ) 3.
    size_t i = 1;
    while (i < s.size() && in(static_cast<uint8_t>(s[i]), 0x20, 0x2F)) ++i;
    if (i < s.size() && in(static_cast<uint8_t>(s[i]), 0x30, 0x7E)) ++i;
    return {false, i};
  }
  if (in(b1, 0x30, 0x7E)) return {false, 2};  // ESC D, ESC M, ESC ], ...
  return {false, 1};                          // a lone ESC
}

// Control bytes that a host terminal would act on (bell, backspace, form feed, ...). Tab
// and the line ends stay.
constexpr bool dropped_control(uint8_t c) {
  return (c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F;
}

// JIS rows 9 and 10 under lead byte 85h: the PC-98's half-width characters in double-byte
// form. Row 9 is ASCII 21h-7Eh; row 10 is the half-width katakana of JIS X 0201 A1h-DFh
// (its cells past those are graphics without a Unicode form).
std::optional<char32_t> nec_half_width(uint8_t lead, uint8_t trail) {
  if (lead != 0x85 || !is_trail_byte(trail)) return std::nullopt;
  if (trail <= 0x9E) {
    const int cell = trail - (trail <= 0x7E ? 0x40 : 0x41);  // 0-based, 0..93
    return static_cast<char32_t>(0x21 + cell);
  }
  const int cell = trail - 0x9F;
  if (cell >= 0xDF - 0xA1 + 1) return std::nullopt;
  return static_cast<char32_t>(0xFF61 + cell);  // U+FF61 is A1h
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
  std::string run;         // bytes waiting for the CP932 conversion
  bool line_start = true;  // nothing shown since the last line break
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
      if (e.colour && options.colours) {
        flush();
        out.append(cp932.substr(i, e.length));
      }
      i += e.length;
      continue;
    }
    if (is_cp932_lead(b) && i + 1 < cp932.size() &&
        is_trail_byte(static_cast<uint8_t>(cp932[i + 1]))) {
      flush();
      line_start = false;
      const auto trail = static_cast<uint8_t>(cp932[i + 1]);
      if (const auto ruled = nec_ruled_line(b, trail)) {
        append_utf8(out, *ruled);
      } else if (const auto half = nec_half_width(b, trail)) {
        append_utf8(out, *half);
      } else if (const auto pair = cp932_to_utf8(cp932.substr(i, 2))) {
        out += *pair;
      } else {
        out += "\uFFFD";  // one mark for the pair: its second byte is no character of its own
      }
      i += 2;
      continue;
    }
    if (b == '\r' && (i + 1 == cp932.size() || cp932[i + 1] != '\n')) {
      // Game texts separate lines by a bare CR (FMP comments); shown as it is, each line
      // would overwrite the one before. At a line's start (LF CR) it does nothing.
      if (!line_start) run.push_back('\n');
      line_start = true;
    } else if (!dropped_control(b)) {
      run.push_back(static_cast<char>(b));
      line_start = b == '\n';
    }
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
