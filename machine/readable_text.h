// Makes text that a PC-98 program printed, or that a game stores (titles, memo lines),
// readable on a host terminal: CP932 becomes UTF-8, the escape sequences that only the
// PC-98 console understands are removed, and NEC's ruled-line characters (lead byte 86h),
// which CP932 leaves undefined, become their Unicode box-drawing characters.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavik {

struct ReadableOptions {
  // Keep ANSI colour escapes (ESC [ digits and ';' m).
  bool colours = false;
  // Keep the few ANSI controls that mean the same on a host terminal as on the PC-98
  // console (clear, erase line, cursor moves and positioning; no private parameters).
  bool terminal_controls = false;
};

// Every other escape sequence is dropped whole (ESC [>1h, ESC )3, ESC *, ESC = y x, ...);
// other bytes are converted as cp932_to_utf8_lossy does.
std::string readable_text(std::string_view cp932, ReadableOptions options = {});

// The box-drawing character for a pair of lead byte 86h, if it is one.
std::optional<char32_t> nec_ruled_line(unsigned char lead, unsigned char trail);

// One line of game text for a listing: readable, every escape dropped, control bytes
// removed (a TAB becomes a blank), blanks at both ends trimmed.
std::string readable_line(std::string_view cp932);

}  // namespace tavik
