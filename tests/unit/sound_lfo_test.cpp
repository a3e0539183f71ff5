// The LFO against hand-derived values: its step counter at every rate, the vibrato and
// tremolo waves it gives, the vibrato's offset of the F-number and the tremolo's depth,
// also while the LFO is off.
#include <gtest/gtest.h>

#include <vector>

#include "sound/chip_envelope.h"
#include "sound/lfo.h"

namespace tavik::sound {
namespace {

// Runs `n` enabled samples and returns the step counter after them.
unsigned counter_after(Lfo& lfo, unsigned n) {
  for (unsigned i = 0; i < n; ++i) lfo.step();
  return lfo.counter();
}

TEST(SoundLfo, StepsAtTheTableRateFromTheFirstEnabledSample) {
  for (uint8_t r = 0; r < 8; ++r) {
    const unsigned d = Lfo::kSamplesPerStep[r];
    SCOPED_TRACE(int{r});
    Lfo lfo;
    lfo.write(Lfo::kEnable | r);
    // The first step comes on the (D+2)-th enabled sample, then one every D samples,
    // so a whole period of 128 steps is 128 x D samples.
    EXPECT_EQ(counter_after(lfo, d + 1), 0u);
    EXPECT_EQ(counter_after(lfo, 1), 1u);
    EXPECT_EQ(counter_after(lfo, d - 1), 1u);
    EXPECT_EQ(counter_after(lfo, 1), 2u);
    EXPECT_EQ(counter_after(lfo, 125 * d), 127u);
    EXPECT_EQ(counter_after(lfo, d), 0u);
  }
}

TEST(SoundLfo, RateZeroStepsOnTheSamplesTheChipDoes) {
  Lfo lfo;
  lfo.write(Lfo::kEnable);
  std::vector<unsigned> changes;
  for (unsigned i = 0; i < 330; ++i) {
    const unsigned before = lfo.counter();
    lfo.step();
    if (lfo.counter() != before) changes.push_back(i);
  }
  EXPECT_EQ(changes, (std::vector<unsigned>{109, 217, 325}));
}

TEST(SoundLfo, OffHoldsTheWavesAtRestAndReEnablingRestarts) {
  Lfo lfo;
  lfo.write(Lfo::kEnable | 7);
  counter_after(lfo, 300);
  ASSERT_NE(lfo.counter(), 0u);
  lfo.write(7);
  lfo.step();
  EXPECT_EQ(lfo.counter(), 0u);
  EXPECT_EQ(lfo.pm(), 0);
  EXPECT_EQ(lfo.am(), 63);
  lfo.write(Lfo::kEnable | 7);
  EXPECT_EQ(counter_after(lfo, 6), 0u);
  EXPECT_EQ(counter_after(lfo, 1), 1u);
}

TEST(SoundLfo, VibratoAndTremoloWavesOverOnePeriod) {
  struct Point {
    unsigned step;
    int pm, am;
  };
  // Vibrato: 0 up to 7 and back, then down to -7 and back, each value for four steps.
  // Tremolo: 63 down to 0 at step 63 and back up to 63 at step 127.
  const Point points[] = {{0, 0, 63},   {3, 0, 60},   {4, 1, 59},    {28, 7, 35}, {31, 7, 32},
                          {32, 7, 31},  {36, 6, 27},  {63, 0, 0},    {64, 0, 0},  {68, -1, 4},
                          {92, -7, 28}, {96, -7, 32}, {100, -6, 36}, {127, 0, 63}};
  for (const Point& p : points) {
    Lfo lfo;
    lfo.write(Lfo::kEnable | 7);  // 5 samples a step
    // The first step after 7 samples, then one every 5.
    counter_after(lfo, 7 + 5 * (p.step == 0 ? 127 : p.step - 1));
    ASSERT_EQ(lfo.counter(), p.step);
    EXPECT_EQ(lfo.pm(), p.pm) << p.step;
    EXPECT_EQ(lfo.am(), p.am) << p.step;
  }
}

TEST(SoundLfo, VibratoOffsetOfTheFNumber) {
  struct Case {
    unsigned fnum, pms;
    int pm, offset;
  };
  // fb = F >> 4; q, h, f = fb / 4, fb / 2, fb; the term shifted by PMS - 5 above 5, then
  // divided by 4 into half F-number steps.
  const Case cases[] = {
      {0x7FF, 7, 7, 190},    // fb 127: (127 + 63) x 4 / 4: about +80 cents
      {0x7FF, 7, -7, -190},  // the same below
      {0x7FF, 1, 7, 7},      // q = 31, / 4: about +3 cents
      {0x7FF, 1, 3, 0},      // PMS 1 moves only from |pm| 4 on
      {0x7FF, 5, 7, 47},     // f + h = 190, / 4
      {0x7FF, 6, 7, 95},     // doubled
      {0x7FF, 4, 7, 31},     // f = 127, / 4
      {0x7FF, 4, 6, 23},     // h + q = 63 + 31 = 94, / 4
      {618, 7, 7, 57},       // fb 38: f + h = 57, x 4 / 4
      {618, 0, 7, 0},        // PMS 0: no vibrato
      {618, 7, 1, 0},        // |pm| 1 moves nothing at any depth
  };
  for (const Case& c : cases)
    EXPECT_EQ(lfo_pm_offset(c.fnum, c.pms, c.pm), c.offset)
        << c.fnum << " " << c.pms << " " << c.pm;
}

TEST(SoundLfo, ModulatedIncrementBase) {
  // Without an offset it is the unmodulated (F x 2^B) / 2; the offset moves it by half
  // F-number steps, and the doubled F-number wraps at 12 bits.
  EXPECT_EQ(lfo_modulated_base(618, 4, 0), 4944u);
  EXPECT_EQ(lfo_modulated_base(618, 4, 57), ((2u * 618 + 57) << 4) >> 2);
  EXPECT_EQ(lfo_modulated_base(618, 4, -57), ((2u * 618 - 57) << 4) >> 2);
  EXPECT_EQ(lfo_modulated_base(0x7FF, 0, 190), ((2u * 0x7FF + 190) & 0xFFF) >> 2);
  EXPECT_EQ(lfo_modulated_base(0, 3, -1), (0xFFFu << 3) >> 2);
}

TEST(SoundLfo, TremoloDepthAndTheOffsetWhileOff) {
  // At the tremolo's top: 0, 15, 63 and 126 envelope steps by AMS.
  EXPECT_EQ(lfo_am_term(63, 0), 0u);
  EXPECT_EQ(lfo_am_term(63, 1), 15u);
  EXPECT_EQ(lfo_am_term(63, 2), 63u);
  EXPECT_EQ(lfo_am_term(63, 3), 126u);
  EXPECT_EQ(lfo_am_term(0, 3), 0u);
  // With the LFO off the tremolo sits at its top: an operator that takes it on a channel
  // with AMS 3 is 126 steps (11.8 dB) quieter, and the total still caps at silence.
  Lfo off;
  off.step();
  ChipEnvelope e;
  e.env = 0;
  e.state = ChipEgState::kSustain;
  EXPECT_EQ(e.attenuation(lfo_am_term(off.am(), 3), 0), 4u * 126);
  EXPECT_EQ(e.attenuation(lfo_am_term(off.am(), 2), 10), 4u * (63 + 80));
  EXPECT_EQ(e.attenuation(lfo_am_term(off.am(), 3), 127), 4u * 1023);
}

}  // namespace
}  // namespace tavik::sound
