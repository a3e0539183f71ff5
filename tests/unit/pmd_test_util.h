// Shared pieces of the tests for rows 1 to 4 and 42 to 49: the message blocks the PMD and
// FMP paths print besides those of tests/support/expect.h, and PMD's calls of a run.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "tests/support/expect.h"
#include "tests/support/world.h"

namespace tavik::test {

// The name text the pmd stand-in keeps at 0081h.
inline const std::string kPmdText = "PMD.COM stand-in";

// "PMD.COM のシーケンスデータ..." and the resident line with the driver's own text.
inline std::string pmd_lines() {
  return data_line("PMD.COM") + resident_line(kPmdText);
}

// One memo line as the PMD path prints it.
inline std::string memo_line(int k, const std::string& text) {
  static const char* const kLabels[] = {"Title    : ", "Composer : ", "Arranger : "};
  const std::string label = k <= 3 ? kLabels[k - 1] : "         : ";
  return "\x1b[36m" + label + sj(text) + "\x1b[37m\n";
}
// The block of memo lines: an empty line, then each line (nothing when there are none).
inline std::string memo_block(const std::vector<std::string>& lines) {
  if (lines.empty()) return "";
  std::string out = "\n";
  for (size_t k = 0; k < lines.size(); ++k) out += memo_line(static_cast<int>(k + 1), lines[k]);
  return out;
}

// PMD's calls of a run that copied a song, found no PCM driver and started it, then asked
// for `memos` memo texts (the last one answered null, unless twelve were asked for).
inline std::vector<int> pmd_played_calls(int memo_calls) {
  std::vector<int> v = {0x06, 0x01, 0x21, 0x17, 0x00};
  for (int k = 0; k < memo_calls; ++k) v.push_back(0x1D);
  return v;
}

// A LIB archive's position or length line: eight lower-case hexadecimal digits.
inline std::string format_hex8(size_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "%08zx\n", v);
  return b;
}

inline std::vector<uint8_t> bytes_of(const std::string& s) {
  return {s.begin(), s.end()};
}
inline std::vector<uint8_t> joined(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace tavik::test
