#include "player/front/number.h"

namespace tavik {

// The runtime's decimal conversion as the player uses it: blanks skipped, one optional
// sign, then digits up to the first non-digit; no digit gives 0. The value is kept to
// its low 16 bits as it is read, so any length of digits is safe.
int16_t parse_number16(std::string_view text) {
  size_t i = 0;
  auto blank = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
  };
  while (i < text.size() && blank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  uint16_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    value = static_cast<uint16_t>(value * 10u + static_cast<unsigned>(text[i] - '0'));
  if (negative) value = static_cast<uint16_t>(0u - value);
  return static_cast<int16_t>(value);
}

}  // namespace tavik
