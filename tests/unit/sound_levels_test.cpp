// The channels' levels that meters show: each unit's level follows what makes it loud
// (an FM carrier's envelope and total level, an SSG channel's level and mixer, the rhythm
// sounds' levels, ADPCM-B's level while it plays), and only the channel that sounds moves.
#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <vector>

#include "sound/rhythm.h"
#include "tests/unit/sound_test_util.h"

namespace tavik::test {
namespace {

// Every level but the one picked by `which` is zero.
void only(const sound::ChannelLevels& l, const float* which) {
  const float* all[] = {&l.fm[0],  &l.fm[1],  &l.fm[2],  &l.fm[3],  &l.fm[4], &l.fm[5],
                        &l.ssg[0], &l.ssg[1], &l.ssg[2], &l.rhythm, &l.adpcm};
  for (size_t i = 0; i < std::size(all); ++i) {
    if (all[i] != which) {
      EXPECT_EQ(*all[i], 0) << "channel " << i;
    }
  }
}

TEST(SoundLevels, FmFollowsTheCarriersEnvelopeAndLevel) {
  ChipRun run;
  fm_voice(run, 4, 0, 0, 0x8);  // channel 5, S4 the carrier
  run.render(10);
  EXPECT_EQ(run.chip.levels().fm[4], 0);  // not keyed yet
  run.w(0x28, key_on_value(4, 0xF)).render(500);
  sound::ChannelLevels l = run.chip.levels();
  EXPECT_NEAR(l.fm[4], 1, 0.01);
  only(l, &l.fm[4]);
  // Total level 8 is 6 dB down; a modulator's level does not count.
  run.w(0x14D, 8).w(0x141, 0).render(10);
  EXPECT_NEAR(run.chip.levels().fm[4], 0.5, 0.01);
  // Neither side enabled: not heard.
  run.w(0x1B5, 0x00).render(10);
  EXPECT_EQ(run.chip.levels().fm[4], 0);
  run.w(0x1B5, 0xC0).render(10);
  // Released, it falls and then is silent.
  run.w(0x18D, 0x0A).w(0x28, key_on_value(4, 0)).render(500);
  const float falling = run.chip.levels().fm[4];
  EXPECT_LT(falling, 0.5);
  EXPECT_GT(falling, 0);
  run.render(20000);
  EXPECT_EQ(run.chip.levels().fm[4], 0);
}

TEST(SoundLevels, SsgFollowsItsLevelAndMixer) {
  ChipRun run;
  run.w(0x07, 0x3D).w(0x09, 0x0F).render(10);  // channel B's tone on, level 15
  sound::ChannelLevels l = run.chip.levels();
  EXPECT_EQ(l.ssg[1], 1);
  only(l, &l.ssg[1]);
  run.w(0x09, 0x0A).render(10);
  EXPECT_FLOAT_EQ(run.chip.levels().ssg[1], static_cast<float>(sound::Ssg::level(21)) /
                                                static_cast<float>(sound::Ssg::level(31)));
  run.w(0x07, 0x3F).render(10);  // both sources off: a constant, not heard
  EXPECT_EQ(run.chip.levels().ssg[1], 0);
}

TEST(SoundLevels, RhythmAndAdpcmWhilePlaying) {
  std::mt19937 rng(2608);
  std::vector<uint8_t> rom(sound::kRhythmRomBytes);
  for (uint8_t& b : rom) b = static_cast<uint8_t>(rng());
  ChipRun run;
  run.chip.load_rhythm_rom(rom);
  run.w(0x11, 63).w(0x18, 0xDF).w(0x10, 0x01).render(10);  // bass drum at full level
  sound::ChannelLevels l = run.chip.levels();
  EXPECT_EQ(l.rhythm, 1);
  only(l, &l.rhythm);
  run.w(0x11, 55).render(10);  // 8 steps down: half
  EXPECT_EQ(run.chip.levels().rhythm, 0.5);
  run.render(3000);  // the sound has ended
  EXPECT_EQ(run.chip.levels().rhythm, 0);

  run.w(0x101, 0xC0).w(0x104, 0xFF).w(0x105, 0xFF).w(0x10B, 0x80).w(0x100, 0x80).render(10);
  l = run.chip.levels();
  EXPECT_FLOAT_EQ(l.adpcm, 128.0f / 255);
  only(l, &l.adpcm);
  run.w(0x100, 0x01).render(10);  // reset: stopped
  EXPECT_EQ(run.chip.levels().adpcm, 0);
}

}  // namespace
}  // namespace tavik::test
