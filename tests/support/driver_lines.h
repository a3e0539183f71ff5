// The lines particular drivers' paths print besides those of tests/support/expect.h (the
// PMD and MMD resident lines with the drivers' own texts, memo and title lines, the
// comment block), and the calls those paths make, for the tests of both layers.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/expect.h"
#include "tests/support/world.h"

namespace tavik::test {

// The name texts the pmd and mmd stand-ins keep at 0081h, and FMP3's at 0112h.
inline const std::string kPmdText = "PMD.COM stand-in";
inline const std::string kMmdText = "MMD.COM stand-in";
inline const std::string kFmp3OwnName = "FMP3.COM stand-in";

// "PMD.COM のシーケンスデータ..." and the resident line with the driver's own text.
inline std::string pmd_lines() {
  return data_line("PMD.COM") + resident_line(kPmdText);
}
// The same for MMD.COM.
inline std::string mmd_lines() {
  return data_line("MMD.COM") + resident_line(kMmdText);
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

// The title line of an MMD song, after its empty line.
inline std::string mmd_title(const std::string& title) {
  return "\n" + cyan("Title    : " + title);
}

// The title lines of an FMX song: an empty line, then each under its label.
inline std::string fmx_title_lines(const std::vector<std::string>& lines) {
  static const char* const kLabels[] = {"Title    : ", "Composer : ", "Arranger : ", "         : "};
  if (lines.empty()) return "";
  std::string out = "\n";
  for (size_t k = 0; k < lines.size(); ++k) out += cyan(kLabels[k] + lines[k]);
  return out;
}

// A song comment as the FMP and PLAY6 paths print it: an empty line, the text framed by
// rules.
inline std::string comment_block(const std::string& text_cp932) {
  const std::string rule(80, '-');
  return "\n" + rule + "\x1b[37m" + text_cp932 + "\x1b[37m" + rule + "\n";
}

// PMD's calls (AH) of a run that copied a song, found no PCM driver and started it, then
// asked for `memo_calls` memo texts (the last one answered null, unless twelve were).
inline std::vector<int> pmd_played_calls(int memo_calls) {
  std::vector<int> v = {0x06, 0x01, 0x21, 0x17, 0x00};
  for (int k = 0; k < memo_calls; ++k) v.push_back(0x1D);
  return v;
}

// MMD's calls (AX) of a run that copied a song in one transfer and started it: the
// buffer, the stop of the transfer, the start.
inline const std::vector<int> kMmdCopyCalls = {0x0600, 0x0100, 0x0000};

// A LIB archive's position or length line: eight lower-case hexadecimal digits.
inline std::string format_hex8(size_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "%08zx\n", v);
  return b;
}

}  // namespace tavik::test
