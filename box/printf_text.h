// A short line of text made by a printf format, as the box's views and messages build
// their numbers in hexadecimal.
#pragma once

#include <cstdio>
#include <string>

namespace tavik {

// At most 255 characters: the lines these make are short by design.
inline std::string format(const char* fmt, auto... args) {
  char b[256];
  std::snprintf(b, sizeof b, fmt, args...);
  return b;
}

}  // namespace tavik
