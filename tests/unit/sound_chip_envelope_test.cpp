// The chip's envelope against hand-derived values: the shared tick counter's step
// condition and increments, the attack curve, the eight SSG-type shapes over time with
// their phase restarts and key-offs, and the timer pulse of composite sine mode.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sound/chip_envelope.h"
#include "sound/csm.h"

namespace tavik::sound {
namespace {

// One operator's envelope run sample by sample in the chip's order: key state, clock,
// shape check, tick.
struct EnvelopeRun {
  ChipEgClock clock;
  ChipEnvelope env;
  bool key = false;
  std::vector<int> heard;          // per sample; 1023 where the quiet cut silences it
  std::vector<unsigned> restarts;  // samples whose phase restarts

  void sample() {
    const auto n = static_cast<unsigned>(heard.size());
    bool restart = env.apply_key(key);
    const bool tick = clock.advance();
    restart |= env.ssg_check();
    if (tick) env.tick(clock.ticks());
    if (restart) restarts.push_back(n);
    heard.push_back(env.quiet() ? ChipEnvelope::kMax : env.heard());
  }
  void samples(unsigned n) {
    for (unsigned i = 0; i < n; ++i) sample();
  }
};

TEST(SoundChipEnvelope, TicksOnEveryThirdSampleFromSampleTwo) {
  ChipEgClock clock;
  std::vector<unsigned> ticks;
  for (unsigned s = 0; s < 9; ++s)
    if (clock.advance()) ticks.push_back(s);
  EXPECT_EQ(ticks, (std::vector<unsigned>{2, 5, 8}));
  EXPECT_EQ(clock.ticks(), 3u);
}

TEST(SoundChipEnvelope, DecayReachesTheSustainLevelOnTheTickItsPatternGives) {
  struct Case {
    uint8_t dr, ks, kc;
    int rate;
    uint32_t tick;  // the tick on which env first reaches 992
  };
  // Rate 40 acts on even ticks and adds 1 when (T >> 1) is odd: T = 2 + 4 x 991.
  // Rate 44 acts on every tick and adds 1 on odd ones: T = 1 + 2 x 991. Rates 48 and 52
  // add 1 and 2 on every tick; rates 60-63 add a constant 8 (372 samples for 0 to 992).
  const Case cases[] = {{20, 0, 0, 40, 3966}, {22, 0, 0, 44, 1983}, {24, 0, 0, 48, 992},
                        {26, 0, 0, 52, 496},  {30, 0, 0, 60, 124},  {31, 3, 31, 63, 124}};
  for (const Case& c : cases) {
    ChipEnvelope e;
    e.dr = c.dr, e.ks = c.ks, e.kc = c.kc, e.sl = 15;
    e.env = 0;
    e.state = ChipEgState::kDecay;
    ASSERT_EQ(e.rate(ChipEgState::kDecay), c.rate);
    uint32_t t = 1;
    for (; e.env < 992 && t < 10000; ++t) e.tick(t);
    EXPECT_EQ(t - 1, c.tick) << c.rate;
    EXPECT_EQ(e.state, ChipEgState::kDecay);
    e.tick(t);  // the next tick turns it to sustain before its step
    EXPECT_EQ(e.state, ChipEgState::kSustain);
  }
}

TEST(SoundChipEnvelope, AttackCurveAndInstantAttack) {
  ChipEnvelope e;
  e.ar = 30;  // rate 60: inc 8, env - ceil((env + 1) / 2) on every tick
  e.sl = 15;
  e.apply_key(true);
  ASSERT_EQ(e.env, 1023);
  std::vector<int> trace;
  for (uint32_t t = 1; e.env > 0; ++t) {
    e.tick(t);
    trace.push_back(e.env);
  }
  EXPECT_EQ(trace, (std::vector<int>{511, 255, 127, 63, 31, 15, 7, 3, 1, 0}));
  e.tick(11);
  EXPECT_EQ(e.state, ChipEgState::kDecay);

  ChipEnvelope fast;
  fast.ar = 31;  // rate 62: full level at the key-on itself
  EXPECT_TRUE(fast.apply_key(true));
  EXPECT_EQ(fast.env, 0);
  EXPECT_FALSE(fast.apply_key(true));  // no edge while held
  fast.apply_key(false);
  EXPECT_EQ(fast.state, ChipEgState::kRelease);
}

// The shapes with an instant attack, DR 31 (8 per tick, 32 under a shape) and SL 15:
// the envelope goes from 0 to 512 in 16 ticks, reached on sample 47.
std::vector<int> shape_points(uint8_t shape, std::vector<unsigned>* restarts) {
  EnvelopeRun run;
  run.env.ar = 31, run.env.dr = 31, run.env.sl = 15, run.env.rr = 15;
  run.env.ssg = ChipEnvelope::kSsgEnable | shape;
  run.key = true;
  run.samples(200);
  std::vector<int> points;
  for (unsigned s : {0u, 23u, 47u, 48u, 71u, 95u, 96u, 119u, 199u}) points.push_back(run.heard[s]);
  if (restarts != nullptr) *restarts = run.restarts;
  return points;
}

TEST(SoundChipEnvelope, EightShapesOverTime) {
  struct Case {
    uint8_t shape;
    std::vector<int> heard;  // at samples 0, 23, 47, 48, 71, 95, 96, 119, 199
    std::vector<unsigned> restarts;
  };
  constexpr int kOff = ChipEnvelope::kMax;
  const Case cases[] = {
      // Repeat: a falling sawtooth, the phase restarting with each cycle.
      {0, {0, 256, 512, 0, 256, 512, 0, 256, 32 * 2}, {0, 48, 96, 144, 192}},
      // Once, then silent.
      {1, {0, 256, 512, kOff, kOff, kOff, kOff, kOff, kOff}, {0}},
      // Alternate: a triangle, with no phase restart but the key-on's.
      {2, {0, 256, 512, 512, 256, 0, 0, 256, 32 * 2}, {0}},
      // Once, then held at full level.
      {3, {0, 256, 512, 0, 0, 0, 0, 0, 0}, {0}},
      // Inverted repeat: a rising sawtooth.
      {4, {512, 256, 0, 512, 256, 0, 512, 256, 512 - 32 * 2}, {0, 48, 96, 144, 192}},
      // Inverted once, then held at full level.
      {5, {512, 256, 0, 0, 0, 0, 0, 0, 0}, {0}},
      // Inverted alternate: the triangle from its quiet end.
      {6, {512, 256, 0, 0, 256, 512, 512, 256, 512 - 32 * 2}, {0}},
      // Inverted once, then silent.
      {7, {512, 256, 0, kOff, kOff, kOff, kOff, kOff, kOff}, {0}},
  };
  for (const Case& c : cases) {
    std::vector<unsigned> restarts;
    EXPECT_EQ(shape_points(c.shape, &restarts), c.heard) << "shape " << int{c.shape};
    EXPECT_EQ(restarts, c.restarts) << "shape " << int{c.shape};
  }
}

TEST(SoundChipEnvelope, KeyOffWhileInvertedReleasesFromTheHeardLevel) {
  EnvelopeRun run;
  run.env.ar = 31, run.env.dr = 31, run.env.sl = 15, run.env.rr = 15;
  run.env.ssg = ChipEnvelope::kSsgEnable | ChipEnvelope::kSsgInvert | ChipEnvelope::kSsgHold;
  run.key = true;
  run.samples(100);  // held loud: env 512, inverted
  ASSERT_EQ(run.heard.back(), 0);
  run.key = false;
  run.samples(1);
  // The release starts at the heard level, not inverted, and runs at 4x: 32 a tick from
  // 0 to 512 (16 ticks); the sample after it reaches 512 forces the top, which is silent.
  EXPECT_EQ(run.env.state, ChipEgState::kRelease);
  EXPECT_FALSE(run.env.inverted);
  EXPECT_EQ(run.heard.back(), 0);
  while (run.env.env < 512) run.sample();
  const size_t reached = run.heard.size();
  EXPECT_EQ(run.heard.back(), 512);
  run.samples(1);
  EXPECT_EQ(run.heard[reached], ChipEnvelope::kMax);
  EXPECT_TRUE(run.env.quiet());
  EXPECT_EQ(reached, 147u);  // the 16th tick after the key-off is on sample 146
}

TEST(SoundChipEnvelope, SlowAttackUnderAHoldShapeIsNotForced) {
  // From silence with AR below the instant rates, a hold shape already inverts during
  // the attack but leaves the level to the attack.
  EnvelopeRun run;
  run.env.ar = 10, run.env.dr = 31, run.env.sl = 15;
  run.env.ssg = ChipEnvelope::kSsgEnable | ChipEnvelope::kSsgAlternate | ChipEnvelope::kSsgHold;
  run.key = true;
  run.samples(3);
  EXPECT_EQ(run.env.state, ChipEgState::kAttack);
  EXPECT_TRUE(run.env.inverted);
  EXPECT_EQ(run.env.env, 1023);
  // Clearing the enable clears the inversion at the next sample.
  run.env.ssg = 0;
  run.samples(1);
  EXPECT_FALSE(run.env.inverted);
}

TEST(SoundCsm, KeyPulseAtEachTimerAOverflow) {
  // NA = 1000 (24h = FAh, 25h = 0): an overflow every 24 samples from the LOAD write.
  Csm csm;
  csm.write(0x24, 0xFA);
  csm.write(0x25, 0x00);
  csm.write(0x27, Csm::kModeCsm | Csm::kLoadA);
  // FM3's four operators, keys off in 28h: each pulse restarts their attack from where
  // they are, and they release from the next sample.
  ChipEgClock clock;
  ChipEnvelope op[4];
  for (ChipEnvelope& e : op) e.ar = 31, e.rr = 15, e.dr = 0, e.sl = 0;
  std::vector<unsigned> pulses, restarts;
  for (unsigned s = 0; s < 100; ++s) {
    const bool pulse = csm.pulse();
    if (pulse) pulses.push_back(s);
    bool restarted = false;
    for (ChipEnvelope& e : op) restarted |= e.apply_key(false || pulse);
    if (restarted) restarts.push_back(s);
    const bool tick = clock.advance();
    for (ChipEnvelope& e : op)
      if (tick) e.tick(clock.ticks());
    if (pulse) {
      EXPECT_EQ(op[0].state, ChipEgState::kAttack);
      EXPECT_EQ(op[0].env, 0);
    } else if (!pulses.empty()) {
      EXPECT_EQ(op[3].state, ChipEgState::kRelease) << s;
    }
  }
  EXPECT_EQ(pulses, (std::vector<unsigned>{24, 48, 72, 96}));
  EXPECT_EQ(restarts, pulses);

  // A new preset takes effect at the next reload; mode 11b (special mode only) and a
  // stopped timer give no pulse.
  csm.write(0x24, 0xFC);  // NA = 1008: 16 samples
  std::vector<unsigned> later;
  for (unsigned s = 100; s < 160; ++s)
    if (csm.pulse()) later.push_back(s);
  EXPECT_EQ(later, (std::vector<unsigned>{120, 136, 152}));
  csm.write(0x27, 0xC0 | Csm::kLoadA);
  for (unsigned s = 0; s < 100; ++s) EXPECT_FALSE(csm.pulse());
  csm.write(0x27, Csm::kModeCsm);
  for (unsigned s = 0; s < 100; ++s) EXPECT_FALSE(csm.pulse());
  EXPECT_FALSE(csm.running());
}

}  // namespace
}  // namespace tavik::sound
