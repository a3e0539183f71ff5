// The SSG as the mix hears it: the square's pitch, level and latency, the level table,
// the constant outputs, the noise sequence and an envelope shape.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "tests/unit/sound_test_util.h"

namespace tavik::test {
namespace {

// The writes land between samples 99 and 100, so 27 more silent samples pass before the tone
// starts at 127. The pitch is 124800 / TP, here 124800 / 284 = 439.44 Hz. Mixer value 3Eh clears
// only bit 0, which lets channel A's tone through.
TEST(SoundSsg, SquareAt439HzWithItsLatency) {
  ChipRun run;
  run.render(100);
  run.w(0x00, 284 & 0xFF).w(0x01, 284 >> 8).w(0x07, 0x3E).w(0x08, 15);
  run.render(55467);
  for (int i = 100; i < 127; ++i) ASSERT_EQ(run.left[i], 0) << i;
  EXPECT_EQ(run.left[127], -680);
  EXPECT_EQ(run.left[128], -1020);
  EXPECT_EQ(run.left, run.right);
  EXPECT_EQ(*std::max_element(run.left.begin(), run.left.end()), 1020);
  EXPECT_EQ(*std::min_element(run.left.begin(), run.left.end()), -1020);
  // Starting at 200 leaves out the silence. What remains is nearly a second, over 400 periods
  // between the first and last crossing, which is what makes a tolerance of 0.01 Hz workable.
  std::vector<int> tone(run.left.begin() + 200, run.left.end());
  EXPECT_NEAR(measured_frequency(tone, kChipRate), 439.43, 0.01);
}

TEST(SoundSsg, FixedLevelsWithToneAndNoiseOff) {
  // Both sources off gives a constant of twice the level's magnitude.
  const int magnitude[16] = {0, 0, 8, 16, 24, 32, 44, 64, 92, 128, 180, 256, 360, 512, 720, 1020};
  for (int v = 0; v < 16; ++v) {
    ChipRun run;
    run.w(0x07, 0x3F).w(0x09, static_cast<uint8_t>(v)).render(40);
    EXPECT_EQ(run.left.back(), 2 * magnitude[v]) << "level " << v;
  }
  // The three channels add up without clamping: 3 * 2 * 1020 = 6120.
  ChipRun all;
  all.w(0x07, 0x3F).w(0x08, 15).w(0x09, 15).w(0x0A, 15).render(40);
  EXPECT_EQ(all.left.back(), 6120);
}

TEST(SoundSsg, UltrasonicToneIsHeldHigh) {
  for (unsigned tp : {0u, 1u, 7u}) {
    ChipRun run;
    run.w(0x02, static_cast<uint8_t>(tp)).w(0x07, 0x3D).w(0x09, 15).render(200);
    // Held high means +1020, the top of the square, not the 2040 of a channel with both sources
    // off. The first 40 samples are skipped for the latency.
    for (int i = 40; i < 200; ++i) ASSERT_EQ(run.left[i], 1020) << "TP " << tp << " at " << i;
  }
  // TP 8 is a tone again.
  ChipRun run;
  run.w(0x02, 8).w(0x07, 0x3D).w(0x09, 15).render(200);
  EXPECT_LT(*std::min_element(run.left.begin() + 40, run.left.end()), 0);
}

TEST(SoundSsg, NoiseSequenceAtPeriodZero) {
  ChipRun run;
  run.w(0x07, 0x37).w(0x06, 0).w(0x08, 15).render(100);
  // Starting from the first non-zero sample keeps the exact latency out of this test. The values
  // between the extremes are fractions of 1020: 793 is 7/9 of it, 340 a third and 113 a ninth.
  auto first = std::find_if(run.left.begin(), run.left.end(), [](int v) { return v != 0; });
  ASSERT_NE(first, run.left.end());
  const std::vector<int> expect = {-680, -1020, -1020, -793, 1020, 1020, 1020,
                                   -340, 1020,  1020,  -793, 113,  1020};
  EXPECT_EQ(std::vector<int>(first, first + 13), expect);
}

TEST(SoundSsg, TriangleEnvelope) {
  ChipRun run;
  // Bit 4 of the level register hands channel A to the envelope. At period 100 a ramp lasts about
  // 711 samples, so the peak falls between samples 700 and 800, and the second rise shows at 1600.
  run.w(0x07, 0x3F).w(0x08, 0x10).w(0x0B, 100).w(0x0C, 0).w(0x0D, 14).render(1700);
  std::vector<int> every100;
  for (int i = 0; i <= 1600; i += 100) every100.push_back(run.left[i]);
  EXPECT_EQ(every100, (std::vector<int>{0, 0, 32, 72, 152, 360, 720, 1712, 1440, 608, 304, 128, 64,
                                        24, 0, 0, 24}));
}

TEST(SoundSsg, EnvelopeShapesEndWhereTheyShould) {
  // After one sweep: shapes that hold at zero, hold at the top, or keep going.
  struct Case {
    uint8_t shape;
    int settled;  // -1: still moving
  } cases[] = {{0, 0}, {4, 0}, {9, 0}, {11, 2040}, {13, 2040}, {15, 0}, {8, -1}, {12, -1}};
  for (const Case& c : cases) {
    ChipRun run;
    run.w(0x07, 0x3F).w(0x08, 0x10).w(0x0B, 1).w(0x0D, c.shape).render(400);
    // At period 1 a ramp takes about 7 samples, so by sample 100 both the latency and the first
    // sweep are over.
    std::vector<int> tail(run.left.begin() + 100, run.left.end());
    auto [lo, hi] = std::minmax_element(tail.begin(), tail.end());
    if (c.settled < 0) {
      EXPECT_LT(*lo, *hi) << "shape " << int(c.shape);
    } else {
      EXPECT_EQ(*lo, c.settled) << "shape " << int(c.shape);
      EXPECT_EQ(*hi, c.settled) << "shape " << int(c.shape);
    }
  }
}

}  // namespace
}  // namespace tavik::test
