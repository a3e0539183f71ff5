// Shared pieces of the tests for rows 8 to 12 and 21 to 27 (PLAY5, FMX, MUSIC.COM and
// BGMDRV): parts of a byte string. The message lines and calls are those of
// tests/support/expect.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tests/support/expect.h"

// In a namespace of their own: other groups' test helpers have the same names.
namespace tavik::test::music {

inline std::vector<uint8_t> slice(const std::vector<uint8_t>& b, size_t from, size_t count) {
  return std::vector<uint8_t>(b.begin() + static_cast<std::ptrdiff_t>(from),
                              b.begin() + static_cast<std::ptrdiff_t>(from + count));
}
inline std::vector<uint8_t> tail(const std::vector<uint8_t>& b, size_t from) {
  return slice(b, from, b.size() - from);
}

}  // namespace tavik::test::music
