// The decimal value rule of the command line.
#pragma once

#include <cstdint>
#include <string_view>

namespace tavik {

// Blanks, one sign, digits; 16 bits.
int16_t parse_number16(std::string_view text);

}  // namespace tavik
