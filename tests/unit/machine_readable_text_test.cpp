// PC-98 text made readable on a host terminal: CP932 to UTF-8, escapes other than colours
// and control bytes dropped, NEC's half-width rows (lead byte 85h) and ruled lines (86h).
#include <gtest/gtest.h>

#include "machine/text/console.h"
#include "machine/text/readable_text.h"

namespace tavik::test {
namespace {

using namespace std::string_literals;

TEST(ReadableText, EscapesAndControls) {
  struct Case {
    std::string in;
    ReadableOptions options;
    std::string expected;
  };
  const ReadableOptions none{};
  const ReadableOptions colours{.colours = true};
  const Case cases[] = {
      // Colours stay only when asked for.
      {"\x1b[36m\x8B\xC8\x1b[37m\n", colours, "\x1b[36m曲\x1b[37m\n"},
      {"\x1b[36m\x8B\xC8\x1b[0;1m\n", none, "曲\n"},
      // Nothing that clears, moves the cursor or sets a mode reaches the terminal, with
      // colours or without.
      {"\x1b[2J\x1b[10;5Hx\x1b[K\x1b[3A\x1b[s\x1b[u", colours, "x"},
      {"T\x1b[2J\x1b[1;1Hi\x1b]0;title\x07t\x1b[6n", none, "Ti0;titlet"},
      // The PC-98 console's own sequences go whatever is kept.
      {"\x1b[>1h\x1b[>5lA\x1b)3B\x1b)0C\x1b*D\x1b=%+E\x1bMF", colours, "ABCDEF"},
      {"a\x1b[?25lb\x1b[1;31;4m", colours, "ab\x1b[1;31;4m"},
      // A broken sequence is dropped up to the byte that breaks it; a lone ESC goes.
      {"a\x1b[12\x8B\xC8z\x1b", colours, "a曲z"},
      // A lead byte whose partner is an ESC is shown as not converting.
      {"\x8B\x1b[31mx", colours, "\uFFFD\x1b[31mx"},
      // The second byte of a pair may be "[": it is not an escape.
      {"\x81\x5B", none, "ー"},
      // Control bytes other than tab, LF and CR go; bell, backspace, form feed, DEL.
      {"a\x07"
       "b\x08"
       "c\x0C"
       "d\x7F"
       "e\0f\tg\r\n"s,
       colours, "abcdef\tg\r\n"},
      // A CR not followed by LF is a line break; CR LF stays; at a line's start (LF CR, or
      // a text's start) a CR does nothing.
      {"one\rtwo\r\nthree\r", none, "one\ntwo\r\nthree\n"},
      {"\rusage\x1b[37m\n\r\x1b[31m\rnext\r\r", colours, "usage\x1b[37m\n\x1b[31mnext\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(readable_text(c.in, c.options), c.expected);
  }
}

// Lead byte 85h holds the PC-98's half-width characters in double-byte form: row 9
// (second byte 40h-9Eh) is ASCII, row 10 (9Fh-FCh) half-width katakana.
TEST(ReadableText, NecHalfWidthRows) {
  struct Case {
    std::string in;
    std::string expected;
  };
  const Case cases[] = {
      // "= Prologue =" as a game title stores it.
      {"\x85\x5C\x20\x85\x6F\x85\x92\x85\x8F\x85\x8C\x85\x8F\x85\x87\x85\x95\x85\x85\x20"
       "\x85\x5C",
       "= Prologue ="},
      // The row's ends: "!" at 8540h, "~" at 859Eh; 7Fh is no second byte, so 8580h is "`".
      {"\x85\x40\x85\x7E\x85\x80\x85\x9E", "!_`~"},
      // Row 10: 859Fh is U+FF61, the 63 katakana up to 85DDh (U+FF9F); then graphics.
      {"\x85\x9F\x85\xB3\x85\xDD", "｡ｵﾟ"},
      {"\x85\xDE\x85\xFC", "\uFFFD\uFFFD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(readable_text(c.in), c.expected);
  }
  EXPECT_EQ(readable_line("\x85\x5C \x85\x6F\x85\x92\x85\x8F \x85\x5C"), "= Pro =");
}

TEST(ReadableText, NecRuledLines) {
  struct Case {
    std::string in;
    std::string expected;
  };
  const Case cases[] = {
      // Row 11 from 8640h and row 12 from 869Fh: the 76 pieces from U+2500 in order; the
      // byte 7Fh is no second byte, so 8680h is the 64th cell.
      {"\x86\x40\x86\x42\x86\x4C", "─│┌"},
      {"\x86\x7E\x86\x80", "\u253E\u253F"},
      {"\x86\x8B\x86\x8C", "╊╋"},
      {"\x86\x9F\x86\xA1\x86\xEA", "─│╋"},
      // Cells past the 76 are no ruled lines.
      {"\x86\x8D\x86\xEB", "\uFFFD\uFFFD"},
      // CP932's own box drawing (row 8) is unchanged.
      {"\x84\x9F\x84\xAA", "─━"},
      {"|\x86\x40\x1b[>1h\x86\x42|", "|─│|"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(readable_text(c.in), c.expected);
  }
  EXPECT_FALSE(nec_ruled_line(0x86, 0x7F));
  EXPECT_FALSE(nec_ruled_line(0x85, 0x40));
}

TEST(ReadableText, LinesForListings) {
  EXPECT_EQ(readable_line("  \x1b[36mTitle\t:\x07 \x8B\xC8\r\n  "), "Title : 曲");
  EXPECT_EQ(readable_line("\x1b[>1h   "), "");
}

// The utf8 console mode shows PC-98 output as it reads on the PC-98 screen; plain drops the
// colours as well.
TEST(ReadableText, ConsoleModesUseIt) {
  const std::string out = "\x1b[>1h\x1b[32m\x86\x40\x8B\xC8\x1b[37m\n\x1b)3";
  EXPECT_EQ(render_console(out, ConsoleMode::kUtf8), "\x1b[32m─曲\x1b[39m\n");
  EXPECT_EQ(render_console(out, ConsoleMode::kPlain), "─曲\n");
  EXPECT_EQ(render_console(out, ConsoleMode::kSjis), out);
}

}  // namespace
}  // namespace tavik::test
