// Conversions between CP932 (Shift-JIS as the PC-98 writes it) and UTF-8, at the host
// boundary. Texts of the DOS programs are written as UTF-8 literals in the source and
// converted once with sjis().
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavik {

// The first byte of a double-byte character (81h-9Fh, E0h-FCh).
constexpr bool is_cp932_lead(uint8_t c) {
  return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or values past
// U+10FFFF).
bool is_utf8(std::string_view bytes);

// Nullopt when the text has no CP932 (or UTF-8) form.
std::optional<std::string> utf8_to_cp932(std::string_view utf8);
std::optional<std::string> cp932_to_utf8(std::string_view cp932);
// Bytes that do not convert become U+FFFD; for showing game data to a person.
std::string cp932_to_utf8_lossy(std::string_view cp932);

// A program's own text literal in CP932. The literal must convert; the results are
// cached, so the returned view stays valid for the life of the process.
std::string_view sjis(std::string_view utf8_literal);
// The same for a u8"..." literal.
std::string_view sjis(std::u8string_view utf8_literal);

}  // namespace tavik
