// The rhythm unit and ADPCM-B: the decoders' fixtures, sound lengths and levels with a
// stand-in ROM of random bytes, and ADPCM-B playback from memory filled by register
// writes (interpolation, the stop sample, repeat, limit and both address units).
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "sound/rhythm.h"
#include "tests/unit/sound_test_util.h"

namespace tavik::test {
namespace {

std::vector<uint8_t> random_rom() {
  std::mt19937 rng(2608);
  std::vector<uint8_t> rom(sound::kRhythmRomBytes);
  for (uint8_t& b : rom) b = static_cast<uint8_t>(rng());
  return rom;
}

TEST(SoundRhythm, DecoderFixture) {
  const unsigned codes[] = {7, 7, 7, 7, 0, 0, 8, 8, 15, 1, 3, 11};
  const int outputs[] = {30, 99, 264, 655, 716, 772, 721, 675, 44, 342, 975, 400};
  const int index[] = {9, 18, 27, 36, 35, 34, 33, 32, 41, 40, 39, 38};
  sound::AdpcmADecoder dec;
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(dec.decode(codes[i]), outputs[i]) << i;
    EXPECT_EQ(dec.index, index[i]) << i;
  }
  // The accumulator wraps at 12 bits rather than saturating.
  // 655 + 926 = 1581, then + 2186 = 3767, read as -329.
  sound::AdpcmADecoder wrap;
  for (int i = 0; i < 5; ++i) wrap.decode(7);
  EXPECT_EQ(wrap.decode(7), -329);
}

TEST(SoundRhythm, SoundLengths) {
  sound::Rhythm r;
  EXPECT_FALSE(r.has_rom());
  r.load_rom(std::vector<uint8_t>(100));  // the wrong size is refused
  EXPECT_FALSE(r.has_rom());
  r.load_rom(random_rom());
  ASSERT_TRUE(r.has_rom());
  const size_t lengths[] = {2682, 3834, 35706, 2298, 7668, 1524};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(r.length(i), lengths[i]) << i;
}

// The first `n` decoded values of the sound starting at `start` in the ROM.
std::vector<int> decode_region(const std::vector<uint8_t>& rom, size_t start, size_t n) {
  sound::AdpcmADecoder dec;
  std::vector<int> v;
  for (size_t b = start; v.size() < n; ++b) {
    v.push_back(dec.decode(rom[b] >> 4));
    v.push_back(dec.decode(rom[b] & 15));
  }
  return v;
}

TEST(SoundRhythm, LevelsPanAndTiming) {
  const std::vector<uint8_t> rom = random_rom();
  struct Case {
    uint8_t il, rtl;  // a = (31 - IL) + (63 - RTL)
    int a;
  } cases[] = {{31, 63, 0}, {31, 47, 16}, {15, 47, 32}, {0, 0, 94}};
  for (const Case& c : cases) {
    ChipRun run;
    run.chip.load_rhythm_rom(rom);
    run.render(5);
    run.w(0x11, c.rtl).w(0x18, static_cast<uint8_t>(0x80 | c.il)).w(0x10, 0x01).render(2700);
    const std::vector<int> bd = decode_region(rom, 0, 894);
    for (size_t i = 0; i < 2682; ++i) {
      int s = bd[i / 3];
      int expect = (s * (15 - (c.a & 7))) >> (1 + (c.a >> 3));
      ASSERT_EQ(run.left[5 + i], expect) << "a " << c.a << " sample " << i;
      ASSERT_EQ(run.right[5 + i], 0);
    }
    for (size_t i = 5 + 2682; i < run.left.size(); ++i) ASSERT_EQ(run.left[i], 0);
  }
  // TOM holds each value for 6 samples; a dump stops it and a key-on restarts it.
  ChipRun run;
  run.chip.load_rhythm_rom(rom);
  run.w(0x11, 63).w(0x1C, 0x5F).w(0x10, 0x10).render(60);
  const std::vector<int> tom = decode_region(rom, 0x1D00, 10);
  for (int i = 0; i < 60; ++i) ASSERT_EQ(run.right[i], (tom[i / 6] * 15) >> 1) << i;
  run.w(0x10, 0x90).render(6).w(0x10, 0x10).render(6);
  for (int i = 60; i < 66; ++i) EXPECT_EQ(run.right[i], 0);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(run.right[66 + i], (tom[0] * 15) >> 1);
}

TEST(SoundRhythm, SilentWithoutRom) {
  ChipRun run;
  run.w(0x11, 63).w(0x18, 0xDF).w(0x10, 0x3F).render(100);
  EXPECT_EQ(run.left, std::vector<int>(100, 0));
}

// Fills ADPCM memory the way a driver does, at `start` in the current address unit.
void adpcm_upload(ChipRun& run, uint8_t control1, uint16_t start, uint16_t end,
                  const std::vector<uint8_t>& bytes) {
  run.w(0x100, 0x01).w(0x101, control1);
  run.w(0x102, start & 0xFF).w(0x103, start >> 8).w(0x104, end & 0xFF).w(0x105, end >> 8);
  run.w(0x100, 0x60);
  for (uint8_t b : bytes) run.w(0x108, b);
  run.w(0x100, 0x00).w(0x100, 0x01);
}

void adpcm_play(ChipRun& run, uint8_t control0, uint16_t limit = 0xFFFF) {
  run.w(0x10C, limit & 0xFF).w(0x10D, limit >> 8);
  run.w(0x109, 0x00).w(0x10A, 0x80).w(0x10B, 0xFF).w(0x100, control0);
}

const std::vector<uint8_t> kFixtureBytes = {0x77, 0x77, 0x00, 0x88, 0xF0, 0x1F, 0x34, 0xC5};
const std::vector<int> kFixture = {0,    0,    59,   118,  259,  401,  739,  1077,  1884,
                                   2692, 2820, 2949, 3063, 3178, 3076, 2974, 2883,  2793,
                                   1578, 365,  558,  751,  1268, 1785, -517, -2818, -251,
                                   2317, 5256, 8196, 4659, 1123, 0,    0};

TEST(SoundAdpcmB, DecoderFixture) {
  ChipRun run;
  adpcm_upload(run, 0xC0, 0, 1, kFixtureBytes);
  adpcm_play(run, 0xA0);
  run.render(34);
  EXPECT_EQ(run.left, kFixture);
  EXPECT_EQ(run.right, kFixture);
}

TEST(SoundAdpcmB, RepeatRestartsWithoutTheLastNibble) {
  ChipRun run;
  adpcm_upload(run, 0x80, 0, 1, kFixtureBytes);
  adpcm_play(run, 0xB0);
  run.render(100);
  EXPECT_EQ(std::vector<int>(run.left.begin(), run.left.begin() + 31),
            std::vector<int>(kFixture.begin(), kFixture.begin() + 31));
  for (int n = 1; n < 70; ++n) ASSERT_EQ(run.left[n + 30], run.left[n]) << n;
  EXPECT_EQ(run.right, std::vector<int>(100, 0));
}

TEST(SoundAdpcmB, LimitWrapsTheAddress) {
  // Four copies of one 4-byte block played through, against the block once with the limit
  // at the next unit: the same samples until the first stops.
  const std::vector<uint8_t> block(kFixtureBytes.begin(), kFixtureBytes.begin() + 4);
  std::vector<uint8_t> copies, junk = block;
  for (int i = 0; i < 4; ++i) copies.insert(copies.end(), block.begin(), block.end());
  for (int i = 0; i < 12; ++i) junk.push_back(static_cast<uint8_t>(0x9B + i));
  ChipRun through, wrapped;
  adpcm_upload(through, 0xC0, 0, 3, copies);
  adpcm_play(through, 0xA0);
  adpcm_upload(wrapped, 0xC0, 0, 3, junk);
  adpcm_play(wrapped, 0xA0, 1);
  through.render(70);
  wrapped.render(70);
  EXPECT_EQ(std::vector<int>(through.left.begin(), through.left.begin() + 64),
            std::vector<int>(wrapped.left.begin(), wrapped.left.begin() + 64));
  EXPECT_EQ(through.left[66], 0);
  EXPECT_NE(std::vector<int>(wrapped.left.begin() + 64, wrapped.left.end()),
            std::vector<int>(6, 0));
}

TEST(SoundAdpcmB, ThirtyTwoByteUnits) {
  // x8 mode: start 1 is byte 32, and end 1 covers 64 nibbles.
  ChipRun run;
  std::vector<uint8_t> bytes = kFixtureBytes;
  bytes.resize(32);
  adpcm_upload(run, 0xC2, 1, 1, bytes);
  EXPECT_EQ(run.chip.samples(), 0u);
  adpcm_play(run, 0xA0);
  run.render(130);
  EXPECT_EQ(std::vector<int>(run.left.begin(), run.left.begin() + 32),
            std::vector<int>(kFixture.begin(), kFixture.begin() + 32));
  EXPECT_EQ(run.left[128], 0);
  EXPECT_EQ(run.left[129], 0);
  // Zero codes after the data still move the output until the last nibble at 127.
  EXPECT_NE(run.left[127], 0);
}

TEST(SoundMix, EachStageIsClampedBeforeTheNext) {
  // Six ALG-7 channels at full level overshoot; the SSG constant and a rhythm sound are
  // added after the FM clamp.
  const std::vector<uint8_t> rom = random_rom();
  auto build = [&](bool fm, bool ssg, bool rhythm) {
    ChipRun run;
    run.chip.load_rhythm_rom(rom);
    if (fm)
      for (int ch = 0; ch < 6; ++ch) {
        fm_voice(run, ch, 7, 0, 0b1111);
        run.w(0x28, key_on_value(ch, 0b1111));
      }
    if (ssg) run.w(0x07, 0x3F).w(0x08, 15).w(0x09, 15).w(0x0A, 15);
    if (rhythm) run.w(0x11, 63).w(0x18, 0xDF).w(0x10, 0x01);
    run.render(2000);
    return run;
  };
  ChipRun fm = build(true, false, false), fm_ssg = build(true, true, false);
  ChipRun rhythm = build(false, false, true), all = build(true, true, true);
  bool low = false, high = false;
  auto clamp = [](int v) { return std::clamp(v, -32768, 32767); };
  for (size_t i = 40; i < 2000; ++i) {
    low |= fm.left[i] == -32768;
    high |= fm.left[i] == 32767;
    ASSERT_EQ(fm_ssg.left[i], clamp(fm.left[i] + 6120)) << i;
    ASSERT_EQ(all.left[i], clamp(fm_ssg.left[i] + rhythm.left[i])) << i;
    ASSERT_EQ(all.right[i], clamp(fm_ssg.right[i] + rhythm.right[i])) << i;
  }
  EXPECT_TRUE(low && high);
}

}  // namespace
}  // namespace tavik::test
