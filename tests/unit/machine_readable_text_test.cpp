// PC-98 text made readable on a host terminal: CP932 to UTF-8, the PC-98 console's own
// escapes dropped, NEC's ruled lines (lead byte 86h) as box-drawing characters.
#include <gtest/gtest.h>

#include "machine/console.h"
#include "machine/readable_text.h"

namespace tavik::test {
namespace {

TEST(ReadableText, EscapesByKind) {
  struct Case {
    std::string in;
    ReadableOptions options;
    std::string expected;
  };
  const ReadableOptions none{};
  const ReadableOptions terminal{.colours = true, .terminal_controls = true};
  const Case cases[] = {
      // Colours and the plain ANSI controls stay only when asked for.
      {"\x1b[36m\x8B\xC8\x1b[37m\n", terminal, "\x1b[36m曲\x1b[37m\n"},
      {"\x1b[36m\x8B\xC8\x1b[0;1m\n", none, "曲\n"},
      {"\x1b[2J\x1b[10;5Hx\x1b[K", terminal, "\x1b[2J\x1b[10;5Hx\x1b[K"},
      {"\x1b[2J\x1b[10;5Hx\x1b[K", none, "x"},
      // The PC-98 console's own sequences go whatever is kept.
      {"\x1b[>1h\x1b[>5lA\x1b)3B\x1b)0C\x1b*D\x1b=%+E\x1bMF", terminal, "ABCDEF"},
      {"a\x1b[?25lb", terminal, "ab"},
      // A broken sequence is dropped up to the byte that breaks it; a lone ESC goes.
      {"a\x1b[12\x8B\xC8z\x1b", terminal, "a曲z"},
      // A lead byte whose partner is an ESC is shown as not converting.
      {"\x8B\x1b[31mx", terminal, "\uFFFD\x1b[31mx"},
      // The second byte of a pair may be "[": it is not an escape.
      {"\x81\x5B", none, "ー"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(readable_text(c.in, c.options), c.expected);
  }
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
  EXPECT_EQ(render_console(out, ConsoleMode::kUtf8), "\x1b[32m─曲\x1b[37m\n");
  EXPECT_EQ(render_console(out, ConsoleMode::kPlain), "─曲\n");
  EXPECT_EQ(render_console(out, ConsoleMode::kSjis), out);
}

}  // namespace
}  // namespace tavik::test
