// The FM channels as the chip computes them: the first samples of a note against the
// reference's (one phase increment ahead), the vibrato's rate and depth at each LFO rate,
// the tremolo's depth and its offset with the LFO off, the composite-sine key-ons at
// timer A's overflows, an SSG-type shape heard, and 29h switching FM4-6 on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "sound/chip_fm.h"
#include "tests/unit/sound_test_util.h"

namespace tavik::sound {
namespace {

struct FmRun {
  ChipFm fm;
  std::vector<int> left, right;
  FmRun& w(unsigned address, uint8_t value) {
    fm.write(address, value);
    return *this;
  }
  FmRun& render(size_t n) {
    std::vector<int> l(n), r(n);
    fm.render(l.data(), r.data(), n);
    left.insert(left.end(), l.begin(), l.end());
    right.insert(right.end(), r.begin(), r.end());
    return *this;
  }
};

// Channel `c` (0-5) with S4 alone heard (TL 0, AR 31, MUL 1) by algorithm 7, at block
// `block` and F-number `fnum`.
void carrier(FmRun& run, int c, unsigned block, unsigned fnum) {
  const unsigned bank = c >= 3 ? 0x100 : 0, ch = static_cast<unsigned>(c % 3);
  const unsigned offset[4] = {0, 8, 4, 12};
  for (int s = 0; s < 4; ++s) {
    run.w(bank + 0x30 + offset[s] + ch, 0x01);
    run.w(bank + 0x40 + offset[s] + ch, s == 3 ? 0x00 : 0x7F);
    run.w(bank + 0x50 + offset[s] + ch, 0x1F);
    run.w(bank + 0x80 + offset[s] + ch, 0x0F);
  }
  run.w(bank + 0xB0 + ch, 0x07);
  run.w(bank + 0xA4 + ch, static_cast<uint8_t>(block << 3 | fnum >> 8));
  run.w(bank + 0xA0 + ch, static_cast<uint8_t>(fnum));
}

void key(FmRun& run, int c, bool on) {
  run.w(0x28, static_cast<uint8_t>((on ? 0x80 : 0) | (c >= 3 ? 4 + c - 3 : c)));
}

// The instantaneous frequency between successive rising zero crossings: (time, Hz).
std::vector<std::pair<double, double>> frequencies(const std::vector<int>& v) {
  std::vector<std::pair<double, double>> out;
  double last = -1;
  for (size_t i = 1; i < v.size(); ++i)
    if (v[i - 1] < 0 && v[i] >= 0) {
      const double t = static_cast<double>(i - 1) +
                       static_cast<double>(-v[i - 1]) / static_cast<double>(v[i] - v[i - 1]);
      if (last >= 0) out.emplace_back(t, test::kChipRate / (t - last));
      last = t;
    }
  return out;
}

double peak(const std::vector<int>& v, size_t from, size_t to) {
  int m = 0;
  for (size_t i = from; i < to; ++i) m = std::max(m, std::abs(v[i]));
  return m;
}

double db(double a, double b) {
  return 20 * std::log10(a / b);
}

TEST(SoundChipFm, FirstSamplesAreOnePhaseIncrementAhead) {
  // Middle C keyed before sample 0: the chip advances the phase before its first output,
  // so it gives the reference's samples from the second on (12 is the reference's first).
  FmRun run;
  run.w(0x29, ChipFm::kSixChannels);
  carrier(run, 0, 4, 618);
  key(run, 0, true);
  run.render(55467);
  EXPECT_EQ(std::vector<int>(run.left.begin(), run.left.begin() + 5),
            (std::vector<int>{112, 238, 363, 487, 612}));
  EXPECT_NEAR(test::measured_frequency(run.left, test::kChipRate), 261.52, 0.01);
  EXPECT_EQ(peak(run.left, 0, run.left.size()), 4084);
}

TEST(SoundChipFm, VibratoAtEachLfoRate) {
  // PMS 7 on F-number 600h (block 6, 2,600 Hz): the pitch swings by (2F + 144) / 2F,
  // +4.7 %, and its peaks come once a period of 128 x D samples.
  for (uint8_t rate = 0; rate < 8; ++rate) {
    SCOPED_TRACE(int{rate});
    const unsigned period = 128u * Lfo::kSamplesPerStep[rate];
    FmRun run;
    carrier(run, 0, 6, 0x600);
    run.w(0xB4, 0xC7);
    run.w(0x22, Lfo::kEnable | rate);
    key(run, 0, true);
    run.render(4 * period + 200);
    const double f0 = 0x600 * 32 * test::kChipRate / (1 << 20);
    double top = 0, bottom = 1e9;
    std::vector<double> rises;  // where the pitch goes above the middle of its swing up
    bool high = false;
    for (auto [t, f] : frequencies(run.left)) {
      top = std::max(top, f);
      bottom = std::min(bottom, f);
      if (!high && f > f0 * 1.03) rises.push_back(t);
      high = f > f0 * 1.03 ? true : (f < f0 * 1.01 ? false : high);
    }
    EXPECT_NEAR(top / f0, (2.0 * 0x600 + 144) / (2.0 * 0x600), 0.006);
    EXPECT_NEAR(bottom / f0, (2.0 * 0x600 - 144) / (2.0 * 0x600), 0.006);
    ASSERT_GE(rises.size(), 3u);
    const double measured = (rises.back() - rises.front()) / static_cast<double>(rises.size() - 1);
    EXPECT_NEAR(measured, period, period * 0.01);
  }
}

TEST(SoundChipFm, TremoloDepthAndTheOffsetWithTheLfoOff) {
  // AMS 3 with AM-ON on S4: the level swings by 126 envelope steps, 11.8 dB.
  FmRun run;
  carrier(run, 0, 6, 0x600);
  run.w(0x6C, 0x80);
  run.w(0xB4, 0xF0);
  run.w(0x22, Lfo::kEnable | 0);  // 13,824 samples a period
  key(run, 0, true);
  run.render(2 * 13824);
  double loud = 0, quiet = 1e9;
  for (size_t from = 0; from + 64 <= run.left.size(); from += 64) {
    loud = std::max(loud, peak(run.left, from, from + 64));
    quiet = std::min(quiet, peak(run.left, from, from + 64));
  }
  const double depth = 20 * std::log10(std::exp2(4.0 * 126 / 256));
  EXPECT_NEAR(db(loud, quiet), depth, 0.3);

  // With the LFO off the tremolo sits at its top: 11.8, 5.9 and 1.4 dB down by AMS, and
  // an operator without AM-ON is not touched.
  struct Case {
    uint8_t b4, am_on;
    double down;
  };
  const Case cases[] = {{0xF0, 0x80, depth},
                        {0xE0, 0x80, 20 * std::log10(std::exp2(4.0 * 63 / 256))},
                        {0xD0, 0x80, 20 * std::log10(std::exp2(4.0 * 15 / 256))},
                        {0xC0, 0x80, 0},
                        {0xF0, 0x00, 0}};
  for (const Case& c : cases) {
    FmRun off;
    carrier(off, 0, 6, 0x600);
    off.w(0x6C, c.am_on);
    off.w(0xB4, c.b4);
    key(off, 0, true);
    off.render(2000);
    EXPECT_NEAR(db(4084, peak(off.left, 1000, 2000)), c.down, 0.15) << int{c.b4};
  }
}

TEST(SoundChipFm, CompositeSineKeysChannel3AtEachTimerAOverflow) {
  // Keys off in 28h; timer A at NA 0 overflows every 1,024 samples; RR 15 releases past
  // the quiet cut within about 340 samples. Each overflow restarts the note at phase 0.
  FmRun run;
  carrier(run, 2, 4, 618);
  run.w(0x24, 0x00).w(0x25, 0x00);
  run.w(0x27, 0x81);
  run.render(3 * 1024 + 400);
  for (int burst = 1; burst <= 3; ++burst) {
    const size_t at = 1024u * static_cast<size_t>(burst);
    SCOPED_TRACE(burst);
    EXPECT_EQ(peak(run.left, at - 600, at), 0);
    EXPECT_EQ(run.left[at], 112);  // attacked on the overflow's own sample
    EXPECT_GT(peak(run.left, at, at + 100), 1000);
    EXPECT_EQ(peak(run.left, at + 340, at + 400), 0);
  }
  // Mode 11b is special mode without the pulse.
  FmRun special;
  carrier(special, 2, 4, 618);
  special.w(0x27, 0xC1);
  special.render(2100);
  EXPECT_EQ(peak(special.left, 0, special.left.size()), 0);
}

TEST(SoundChipFm, ShapeHeldLoudAfterOneDecay) {
  // 90h = 0Bh: one decay to -48 dB at 4x the DR rate, then held at full level.
  FmRun run;
  carrier(run, 0, 4, 618);
  run.w(0x6C, 0x1F);  // DR 31
  run.w(0x8C, 0xFF);  // SL 15: the decay runs on to the shape's turn
  run.w(0x9C, 0x0B);
  key(run, 0, true);
  run.render(3000);
  EXPECT_LT(peak(run.left, 40, 48), 100);
  EXPECT_EQ(peak(run.left, 1000, 3000), 4084);
}

TEST(SoundChipFm, FourToSixAreOnOnlyWith29hBit7) {
  FmRun run;
  carrier(run, 4, 4, 618);
  key(run, 4, true);
  run.render(500);
  run.w(0x29, ChipFm::kSixChannels);
  run.render(500);
  EXPECT_EQ(peak(run.left, 0, 500), 0);
  EXPECT_EQ(peak(run.left, 500, 1000), 4084);
}

}  // namespace
}  // namespace tavik::sound
