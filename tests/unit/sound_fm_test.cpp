// The FM unit against hand-derived and measured values: pitch and phase increments, key
// codes, key-on timing, envelope traces and times, feedback, the algorithms' delays, and
// register streams (shared latch, channel-3 mode, banks).
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "sound/fm_tables.h"
#include "tests/unit/sound_test_util.h"

namespace tavik::test {
namespace {

using sound::EgState;
using sound::FmOperator;

const std::vector<int> kMiddleC = {12, 112, 238, 363, 487, 612};

TEST(SoundFm, TablesFollowTheirFormulas) {
  const sound::FmTables& t = sound::fm_tables();
  EXPECT_EQ(t.log_sin[0], 2137);
  EXPECT_EQ(t.log_sin[7], 1137);
  EXPECT_EQ(t.log_sin[128], 127);
  EXPECT_EQ(t.log_sin[248], 0);
  EXPECT_EQ(t.exp[0], 2042);
  EXPECT_EQ(t.exp[128], 1444);
  EXPECT_EQ(t.exp[255], 1024);
  int ls = 0, ex = 0;
  for (int i = 0; i < 256; ++i) ls += t.log_sin[i], ex += t.exp[i];
  EXPECT_EQ(ls, 65406);
  EXPECT_EQ(ex, 377687);
}

TEST(SoundFm, MiddleCOnOneCarrier) {
  ChipRun run;
  sound::Opna& chip = run.chip;
  fm_voice(run, 0, 7, 0, 0b1000);
  run.w(0x28, key_on_value(0, 0b1000));
  run.render(55467);
  EXPECT_EQ(std::vector<int>(run.left.begin(), run.left.begin() + 6), kMiddleC);
  EXPECT_EQ(run.left, run.right);
  EXPECT_EQ(*std::max_element(run.left.begin(), run.left.end()), 4084);
  EXPECT_EQ(*std::min_element(run.left.begin(), run.left.end()), -4084);
  EXPECT_NEAR(measured_frequency(run.left, kChipRate), 261.52, 0.01);
  EXPECT_EQ(chip.fm().channel(0).op[3].inc, 4944u);
}

TEST(SoundFm, PhaseIncrementsWithMultipleAndDetune) {
  struct Case {
    uint8_t dt_mul;
    uint32_t inc;
  } cases[] = {{0x01, 4944}, {0x30, 2476}, {0x7F, 74040}, {0x00, 2472}, {0x4F, 74160}};
  for (const Case& c : cases) {
    ChipRun run;
    fm_voice(run, 0, 7, 0, 0b1000);
    run.w(0x3C, c.dt_mul);
    EXPECT_EQ(run.chip.fm().channel(0).op[3].inc, c.inc) << std::hex << int(c.dt_mul);
  }
  // A negative detune below zero wraps within 17 bits.
  FmOperator o;
  o.dt = 7;
  o.mul = 1;
  o.kc = static_cast<uint8_t>(sound::fm_key_code(1, 0));
  o.set_frequency(1, 0);
  EXPECT_EQ(o.inc, (0x20000u - 2) * 2 / 2);
}

TEST(SoundFm, KeyCodes) {
  struct Case {
    unsigned block, fnum, kc;
  } cases[] = {{4, 618, 16},   {0, 0x380, 1}, {0, 0x400, 2}, {0, 0x500, 3},
               {7, 0x7FF, 31}, {0, 0x300, 0}, {3, 0x480, 15}};
  for (const Case& c : cases)
    EXPECT_EQ(sound::fm_key_code(c.fnum, c.block), c.kc) << c.block << " " << c.fnum;
}

TEST(SoundFm, KeyOnTakesEffectOnTheNextEnvelopeTick) {
  {
    ChipRun run;
    fm_voice(run, 0, 7, 0, 0b1000);
    run.w(0x28, key_on_value(0, 0b1000)).render(6);
    EXPECT_EQ(run.left, kMiddleC);
  }
  {
    ChipRun run;
    fm_voice(run, 0, 7, 0, 0b1000);
    run.render(1).w(0x28, key_on_value(0, 0b1000)).render(6);
    EXPECT_EQ(run.left, (std::vector<int>{0, 0, 0, 12, 112, 238, 363}));
  }
  {
    // A key-off before the tick loses the key-on.
    ChipRun run;
    fm_voice(run, 0, 7, 0, 0b1000);
    run.render(1).w(0x28, key_on_value(0, 0b1000)).w(0x28, key_on_value(0, 0)).render(9);
    EXPECT_EQ(run.left, std::vector<int>(10, 0));
  }
}

// Attenuation of S4 on channel 1 after each sample, keyed before sample 0.
std::vector<int> envelope_trace(ChipRun& run, size_t samples) {
  std::vector<int> env;
  for (size_t i = 0; i < samples; ++i) {
    run.render(1);
    env.push_back(run.chip.fm().channel(0).op[3].env);
  }
  return env;
}

TEST(SoundFm, AttackTrace) {
  ChipRun run;
  fm_voice(run, 0, 7, 0, 0b1000);
  run.w(0x5C, 20);  // AR 20, KS 0: rate 42 at key code 16
  run.w(0x28, key_on_value(0, 0b1000));
  std::vector<int> env = envelope_trace(run, 600);
  const std::pair<int, int> expect[] = {{0, 1023}, {3, 959},  {15, 899}, {21, 842}, {27, 789},
                                        {39, 739}, {45, 692}, {51, 648}, {63, 607}, {69, 569}};
  for (auto [sample, value] : expect) EXPECT_EQ(env[sample], value) << "after sample " << sample;
  EXPECT_EQ(std::find(env.begin(), env.end(), 0) - env.begin() + 1, 580);
}

// A block and F-number whose key code is `kc`.
std::pair<unsigned, unsigned> frequency_for_key_code(unsigned kc) {
  const unsigned low[4] = {0x100, 0x380, 0x400, 0x500};
  return {kc >> 2, low[kc & 3]};
}

// Samples until S4's attenuation meets `done`, with KS 3 and the rate register R at
// key code KC so that the effective rate is `rate`.
int envelope_time(unsigned rate, bool attack) {
  const unsigned r = rate > 31 ? (rate - 30) / 2 : 1;
  const unsigned kc = rate - 2 * r;
  auto [block, fnum] = frequency_for_key_code(kc);
  ChipRun run;
  fm_voice(run, 0, 7, 0, 0b1000);
  run.w(0x5C, static_cast<uint8_t>(0xC0 | (attack ? r : 31)));
  run.w(0x6C, static_cast<uint8_t>(attack ? 0 : r));
  run.w(0x8C, 0xF0);  // SL 15
  run.w(0xA4, static_cast<uint8_t>(block << 3 | fnum >> 8)).w(0xA0, fnum & 0xFF);
  run.w(0x28, key_on_value(0, 0b1000));
  const FmOperator& op = run.chip.fm().channel(0).op[3];
  std::vector<int16_t> out(2);
  for (int n = 0; n < 10'000'000; ++n) {
    run.chip.generate(out);
    if (attack ? op.env == 0 : op.env >= 992) return attack ? n + 1 : n;
  }
  return -1;
}

struct EnvelopeTime {
  unsigned rate;
  int attack, decay;
};
// Measured on the reference; rates 2-7, the row boundaries and the fastest rates.
const EnvelopeTime kEnvelopeTimes[] = {
    {2, 595966, 8128509}, {3, 516094, 6967293}, {4, 445438, 6091773}, {7, 258046, 3483645},
    {8, 222718, 3045885}, {13, 89854, 1218813}, {23, 16126, 217725},  {30, 4654, 63501},
    {33, 2806, 38085},    {42, 580, 7935},      {44, 433, 5952},      {47, 250, 3402},
    {48, 217, 2976},      {49, 178, 2382},      {51, 133, 1701},      {52, 118, 1488},
    {55, 70, 849},        {56, 61, 744},        {59, 31, 426},        {60, 28, 372},
    {61, 10, 297},        {62, 1, 249},         {63, 1, 213},
};

TEST(SoundFm, AttackAndDecayTimes) {
  for (const EnvelopeTime& t : kEnvelopeTimes) {
    EXPECT_EQ(envelope_time(t.rate, true), t.attack) << "attack at rate " << t.rate;
    if (t.decay < 2'000'000) {
      EXPECT_EQ(envelope_time(t.rate, false), t.decay) << "decay at rate " << t.rate;
    }
  }
}

TEST(SoundFm, ReleaseTimes) {
  // Samples from the key-off until the attenuation reaches 1023 (KS 0, key code 16).
  const int samples[16] = {6282234, 3141114, 1570554, 785274, 392634, 196314, 98154, 49074,
                           24534,   12276,   6135,    3069,   1536,   768,    384,   219};
  for (unsigned rr = 4; rr < 16; ++rr) {
    ChipRun run;
    fm_voice(run, 0, 7, 0, 0b1000);
    run.w(0x8C, static_cast<uint8_t>(rr));  // SL 0: sustain at full level
    // Keyed off after two envelope ticks at full level (samples 0 and 3).
    run.w(0x28, key_on_value(0, 0b1000)).render(4).w(0x28, key_on_value(0, 0));
    const FmOperator& op = run.chip.fm().channel(0).op[3];
    ASSERT_EQ(op.env, 0);
    std::vector<int16_t> out(2);
    int n = 0;
    while (op.state != EgState::kOff && n < 10'000'000) run.chip.generate(out), ++n;
    EXPECT_EQ(n, samples[rr]) << "RR " << rr;
  }
}

TEST(SoundFm, FeedbackSixOnS1) {
  ChipRun run;
  fm_voice(run, 0, 7, 6, 0b0001);
  run.w(0x28, key_on_value(0, 0b0001)).render(16);
  EXPECT_EQ(run.left, (std::vector<int>{12, 137, 686, 2678, 1760, -1623, 1126, -736, 2070, 3922,
                                        -4020, 1005, -3776, -4020, 2678, -2258}));
}

TEST(SoundFm, AlgorithmDelaysPerCarrierAndSide) {
  struct Case {
    unsigned algorithm, slot;  // slot 0-3 = S1-S4
    int left_delay, right_delay;
  } cases[] = {
      {0, 3, 0, 0}, {1, 3, 0, 0}, {2, 3, 0, 0}, {3, 3, 0, 0}, {4, 1, 1, 0}, {4, 3, 1, 1},
      {5, 1, 1, 0}, {5, 2, 2, 1}, {5, 3, 1, 1}, {6, 1, 1, 0}, {6, 2, 2, 1}, {6, 3, 1, 1},
      {7, 0, 0, 0}, {7, 1, 1, 0}, {7, 2, 1, 0}, {7, 3, 0, 0},
  };
  for (const Case& c : cases) {
    ChipRun run;
    fm_voice(run, 0, c.algorithm, 0, 1u << c.slot);
    run.w(0x28, key_on_value(0, 1u << c.slot)).render(8);
    auto delayed = [](int d) {
      std::vector<int> v(static_cast<size_t>(d), 0);
      v.insert(v.end(), kMiddleC.begin(), kMiddleC.end());
      return v;
    };
    EXPECT_EQ(std::vector<int>(run.left.begin(), run.left.begin() + 6 + c.left_delay),
              delayed(c.left_delay))
        << "ALG " << c.algorithm << " S" << c.slot + 1 << " left";
    EXPECT_EQ(std::vector<int>(run.right.begin(), run.right.begin() + 6 + c.right_delay),
              delayed(c.right_delay))
        << "ALG " << c.algorithm << " S" << c.slot + 1 << " right";
  }
}

TEST(SoundFm, ModulationReachesTheCarrier) {
  // ALG 0 with S1 modulating S4 through S2 and S3 must differ from S4 alone, and both
  // sides stay equal.
  ChipRun plain, modulated;
  fm_voice(plain, 0, 0, 0, 0b1000);
  fm_voice(modulated, 0, 0, 0, 0b1111);
  plain.w(0x28, key_on_value(0, 0b1111)).render(64);
  modulated.w(0x28, key_on_value(0, 0b1111)).render(64);
  EXPECT_NE(plain.left, modulated.left);
  EXPECT_EQ(modulated.left, modulated.right);
  // S4 hears S3 one sample late: the carrier's first 2 samples are unmodulated.
  EXPECT_EQ(modulated.left[0], 12);
}

TEST(SoundFm, RegisterStreams) {
  {
    // The frequency latch is shared: a high byte written for FM1 completes FM5's low byte.
    ChipRun run;
    run.w(0xA4, 0x22).w(0x1A1, 0x6A);
    EXPECT_EQ(run.chip.fm().channel(4).op[0].inc, 4944u / 2);  // MUL 0
    EXPECT_EQ(run.chip.fm().channel(0).op[0].inc, 0u);
  }
  {
    // Bank 1 reaches FM4-6, with its own key-on code; 3 and 7 select nothing.
    ChipRun run;
    fm_voice(run, 5, 7, 0, 0b1000);
    run.w(0x28, 0x83).w(0x28, 0x87).render(3);
    EXPECT_EQ(run.left, std::vector<int>(3, 0));
    run.w(0x28, key_on_value(5, 0b1000)).render(6);
    EXPECT_EQ(std::vector<int>(run.left.begin() + 3, run.left.end()), kMiddleC);
  }
  {
    // Pan: L only, R only, none.
    ChipRun run;
    fm_voice(run, 1, 7, 0, 0b1000);
    run.w(0xB5, 0x80).w(0x28, key_on_value(1, 0b1000)).render(3);
    run.w(0xB5, 0x40).render(3).w(0xB5, 0x00).render(3);
    EXPECT_EQ(run.left, (std::vector<int>{12, 112, 238, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(run.right, (std::vector<int>{0, 0, 0, 363, 487, 612, 0, 0, 0}));
  }
}

TEST(SoundFm, ChannelThreeSpecialMode) {
  ChipRun run;
  fm_voice(run, 2, 7, 0, 0b1111);
  const auto& ch = run.chip.fm().channel(2);
  // The per-operator frequencies are stored in normal mode without effect.
  run.w(0xAD, 0x1A).w(0xA9, 0x6A);  // S1: block 3, F 618
  run.w(0xAE, 0x2A).w(0xAA, 0x6A);  // S2: block 5
  run.w(0xAC, 0x32).w(0xA8, 0x6A);  // S3: block 6
  EXPECT_EQ(ch.op[0].inc, 4944u);
  run.w(0x27, 0x40);
  EXPECT_EQ(ch.op[0].inc, 4944u / 2);
  EXPECT_EQ(ch.op[1].inc, 4944u * 2);
  EXPECT_EQ(ch.op[2].inc, 4944u * 4);
  EXPECT_EQ(ch.op[3].inc, 4944u);
  // S1 and S2 take their key codes at the switch; S3 keeps the channel's.
  EXPECT_EQ(ch.op[0].kc, 12);
  EXPECT_EQ(ch.op[1].kc, 20);
  EXPECT_EQ(ch.op[2].kc, 16);
  // A channel write in special mode reaches S4 only.
  run.w(0xA6, 0x1A).w(0xA2, 0x6A);
  EXPECT_EQ(ch.op[3].inc, 4944u / 2);
  EXPECT_EQ(ch.op[3].kc, 12);
  EXPECT_EQ(ch.op[0].inc, 4944u / 2);
  EXPECT_EQ(ch.op[2].kc, 16);
  // The aliases on bank 1 write the same registers.
  run.w(0x1AC, 0x3A).w(0x1A8, 0x6A);
  EXPECT_EQ(ch.op[2].inc, 4944u * 8);
  EXPECT_EQ(ch.op[2].kc, 28);
  // Back to normal: every operator follows the channel frequency.
  run.w(0x27, 0x00);
  for (int s = 0; s < 4; ++s) EXPECT_EQ(ch.op[s].inc, 4944u / 2) << s;
}

}  // namespace
}  // namespace tavik::test
