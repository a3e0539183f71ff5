// A chip under test: register writes between samples, and the rendered left and right
// channels kept for inspection.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "sound/opna.h"

namespace tavik::test {

struct ChipRun {
  sound::Opna chip;
  std::vector<int> left, right;

  // Register address 000h-1FFh (bank 1 adds 100h).
  ChipRun& w(unsigned address, uint8_t value) {
    chip.write(static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address), value);
    return *this;
  }
  ChipRun& render(size_t samples) {
    std::vector<int16_t> out(2 * samples);
    chip.generate(out);
    for (size_t i = 0; i < samples; ++i) {
      left.push_back(out[2 * i]);
      right.push_back(out[2 * i + 1]);
    }
    return *this;
  }
};

// An FM voice on channel `ch` (0-5): every operator silent (TL 127) except those in
// `carriers` (bit 0 = S1 ... bit 3 = S4), which get TL 0, AR 31, MUL 1; the given
// algorithm and feedback; block 4, F-number 618 (middle C).
inline void fm_voice(ChipRun& run, int ch, unsigned algorithm, unsigned feedback,
                     unsigned carriers) {
  const unsigned bank = ch >= 3 ? 0x100 : 0, c = static_cast<unsigned>(ch % 3);
  const unsigned offset[4] = {0, 8, 4, 12};  // S1, S2, S3, S4
  for (int s = 0; s < 4; ++s) {
    const bool on = carriers & (1u << s);
    run.w(bank + 0x30 + offset[s] + c, 0x01);
    run.w(bank + 0x40 + offset[s] + c, on ? 0x00 : 0x7F);
    run.w(bank + 0x50 + offset[s] + c, 0x1F);
  }
  run.w(bank + 0xB0 + c, static_cast<uint8_t>(feedback << 3 | algorithm));
  run.w(bank + 0xA4 + c, 0x22);
  run.w(bank + 0xA0 + c, 0x6A);
}

inline uint8_t key_on_value(int ch, unsigned slots) {
  return static_cast<uint8_t>(slots << 4 | (ch >= 3 ? 4 + ch - 3 : ch));
}

// The frequency of a periodic signal from its rising zero crossings, interpolated.
inline double measured_frequency(const std::vector<int>& v, double rate) {
  double first = -1, last = -1;
  int crossings = 0;
  for (size_t i = 1; i < v.size(); ++i)
    if (v[i - 1] < 0 && v[i] >= 0) {
      double t = static_cast<double>(i - 1) +
                 static_cast<double>(-v[i - 1]) / static_cast<double>(v[i] - v[i - 1]);
      if (first < 0) first = t;
      last = t;
      ++crossings;
    }
  return crossings < 2 ? 0 : (crossings - 1) * rate / (last - first);
}

inline constexpr double kChipRate = 166400.0 / 3.0;

}  // namespace tavik::test
