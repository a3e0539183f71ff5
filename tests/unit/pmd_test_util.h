// Shared pieces of the tests for rows 1 to 4 and 42 to 49 besides the lines and calls of
// tests/support/driver_lines.h: byte strings.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "machine/kernel/machine.h"
#include "tests/support/driver_lines.h"
#include "tests/support/expect.h"
#include "tests/support/world.h"

namespace tavik::test {

inline std::vector<uint8_t> bytes_of(const std::string& s) {
  return {s.begin(), s.end()};
}
inline std::vector<uint8_t> joined(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace tavik::test
