// The SSG as the chip outputs it, against the die's measured table: the level at every
// fixed level and envelope step, the unipolar output of tone and noise, the three
// channels' sum, the board's scale and AC coupling; and the rhythm unit's muting.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "sound/chip_ssg.h"
#include "sound/rhythm.h"

namespace tavik::sound {
namespace {

// The die's amplitudes for the fixed levels 0-15 (index 2L + 1), full level = 1.
constexpr double kFixed[16] = {0,      0.0075, 0.0131, 0.0183, 0.0276, 0.0367, 0.0535, 0.0713,
                               0.1057, 0.1392, 0.2013, 0.2670, 0.3951, 0.5196, 0.7528, 1.0};

std::vector<double> levels(ChipSsg& ssg, size_t n) {
  std::vector<double> out(n);
  ssg.levels(out.data(), n);
  return out;
}

double mean(const std::vector<double>& v) {
  double sum = 0;
  for (double x : v) sum += x;
  return sum / static_cast<double>(v.size());
}

TEST(SoundChipSsg, EveryFixedLevelWithBothSourcesOff) {
  for (int level = 0; level < 16; ++level) {
    ChipSsg ssg;
    ssg.write(0x07, 0x3F);
    ssg.write(0x08, static_cast<uint8_t>(level));
    for (double o : levels(ssg, 8)) EXPECT_NEAR(o, kFixed[level], 1e-9) << level;
  }
}

TEST(SoundChipSsg, EveryEnvelopeStepRisingOnceThenHeld) {
  // Shape 0Dh rises through the 32 steps, EP = 0400h raw steps each (227.5 samples), and
  // holds the top. The amplitudes are the die's, 4 decimals.
  const double table[32] = {0,      0,      0.0049, 0.0075, 0.0105, 0.0131, 0.0156, 0.0183,
                            0.0228, 0.0276, 0.0321, 0.0367, 0.0448, 0.0535, 0.0626, 0.0713,
                            0.0884, 0.1057, 0.1225, 0.1392, 0.1691, 0.2013, 0.2348, 0.2670,
                            0.3307, 0.3951, 0.4573, 0.5196, 0.6316, 0.7528, 0.8787, 1.0};
  ChipSsg ssg;
  ssg.write(0x07, 0x3F);
  ssg.write(0x08, 0x10);
  ssg.write(0x0B, 0x00);
  ssg.write(0x0C, 0x04);
  ssg.write(0x0D, 0x0D);
  const std::vector<double> o = levels(ssg, 34 * 1024 * 2 / 9);
  for (int step = 0; step < 32; ++step) {
    const size_t middle = static_cast<size_t>((step * 1024 + 512) * 2 / 9);
    EXPECT_NEAR(o[middle], table[step], 1e-9) << step;
  }
  EXPECT_NEAR(o.back(), 1.0, 1e-9);
}

TEST(SoundChipSsgOutput, UnipolarTonesAndNoiseAndTheThreeChannelsSum) {
  struct Case {
    uint8_t mixer;
    double mean;
  };
  // Tone only: 0 and 1 at half duty; tone and noise: about a quarter; noise only: about
  // half; both off: a constant full level. Never below 0.
  const Case cases[] = {{0x3E, 0.5}, {0x36, 0.25}, {0x37, 0.5}, {0x3F, 1.0}};
  for (const Case& c : cases) {
    ChipSsg ssg;
    ssg.write(0x00, 0x1C);  // TP 284: 439 Hz
    ssg.write(0x01, 0x01);
    ssg.write(0x06, 0x00);
    ssg.write(0x07, c.mixer);
    ssg.write(0x08, 15);
    const std::vector<double> o = levels(ssg, 55466);
    EXPECT_NEAR(mean(o), c.mean, 0.02) << int{c.mixer};
    EXPECT_GE(*std::min_element(o.begin(), o.end()), 0.0);
    EXPECT_LE(*std::max_element(o.begin(), o.end()), 1.0 + 1e-9);
  }
  ChipSsg three;
  three.write(0x07, 0x3F);
  for (uint8_t r : {0x08, 0x09, 0x0A}) three.write(r, 15);
  EXPECT_NEAR(levels(three, 1)[0], 3.0, 1e-9);
}

TEST(SoundChipSsgOutput, BoardScaleAndCoupling) {
  // A constant level enters at its full scale and the coupling takes its DC away.
  ChipSsg dc;
  dc.write(0x07, 0x3F);
  dc.write(0x08, 15);
  std::vector<int> out(8000);
  dc.render(out.data(), out.size());
  EXPECT_NEAR(out[0], ChipSsg::kFullScale, ChipSsg::kFullScale * 0.003);
  EXPECT_LT(out[100], out[0]);
  EXPECT_EQ(out.back(), 0);
  // A 439 Hz square at level 13 swings by the die's amplitude x the full scale, centred;
  // the 20 Hz coupling lets each half period droop, which widens the peaks by
  // 2 / (1 + e^(-h / RC)) for a half period h.
  ChipSsg tone;
  tone.write(0x00, 0x1C);
  tone.write(0x01, 0x01);
  tone.write(0x07, 0x3E);
  tone.write(0x08, 13);
  std::vector<int> t(55466);
  tone.render(t.data(), t.size());
  const auto [lo, hi] = std::minmax_element(t.begin() + 27733, t.end());
  const double half = 284.0 / 249'600.0;
  const double swing = 0.5196 * ChipSsg::kFullScale * 2 /
                       (1 + std::exp(-half * 2 * 3.14159265358979 * ChipSsg::kCouplingHz));
  EXPECT_NEAR(*hi - *lo, swing, swing * 0.01);
  EXPECT_NEAR(*hi + *lo, 0, swing * 0.01);
}

TEST(SoundChipRhythm, MutedFromAttenuation63AndLowBitsCleared) {
  struct Case {
    int s12, a, out;
  };
  // A decoded 2038 is the bass drum's loudest value on the die: 15,284 at a = 0, 14,264 at
  // 1, 8,152 at 7, 7,640 at 8, 3,820 at 16; -2037 gives its -72 at a = 62. At 63 and up,
  // nothing.
  const Case cases[] = {{2038, 0, 15284}, {2038, 1, 14264}, {2038, 7, 8152},   {2038, 8, 7640},
                        {2038, 16, 3820}, {2038, 62, 68},   {-2037, 62, -72},  {2038, 63, 0},
                        {-2048, 63, 0},   {2047, 94, 0},    {-2037, 0, -15280}};
  for (const Case& c : cases)
    EXPECT_EQ(Rhythm::chip_scale(c.s12, c.a), c.out) << c.s12 << " " << c.a;
  for (int a = 0; a < Rhythm::kChipMutedFrom; ++a)
    for (int s = -2048; s < 2048; s += 7) {
      const int v = Rhythm::chip_scale(s, a);
      ASSERT_EQ(v & 3, 0);
      ASSERT_LE(Rhythm::scale(s, a) - v, 3);
    }
}

}  // namespace
}  // namespace tavik::sound
