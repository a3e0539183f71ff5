// Makes text that a PC-98 program printed, or that a game stores (titles, memo lines),
// readable and harmless on a host terminal: CP932 becomes UTF-8; escape sequences other
// than colours and control bytes other than tab, LF and CR are removed (a title must not
// clear the screen or move the cursor); a CR not followed by LF becomes a line break; the
// PC-98's own characters that CP932 leaves undefined become what the PC-98 shows: lead
// byte 85h row 9 as ASCII, row 10 as half-width katakana, lead byte 86h (ruled lines) as
// box drawing.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavik {

struct ReadableOptions {
  // Keep ANSI colour escapes (ESC [ digits and ';' m) as they are.
  bool colours = false;
};

// Every other escape sequence is dropped whole (ESC [2J, ESC [>1h, ESC )3, ESC *,
// ESC = y x, ...); other bytes are converted as cp932_to_utf8_lossy does.
std::string readable_text(std::string_view cp932, ReadableOptions options = {});

// The box-drawing character for a pair of lead byte 86h, if it is one.
std::optional<char32_t> nec_ruled_line(unsigned char lead, unsigned char trail);

// One line of game text for a listing: readable, every escape dropped, control bytes
// removed (a TAB becomes a blank), blanks at both ends trimmed.
std::string readable_line(std::string_view cp932);

}  // namespace tavik
