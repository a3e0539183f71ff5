// The chip's saved state: a render saved at any sample and restored into another chip
// goes on to the very samples of the render that never stopped, over every unit; a state
// that save() cannot have written is refused and leaves the chip as it was.
#include <gtest/gtest.h>

#include <random>
#include <span>
#include <vector>

#include "sound/log_player.h"
#include "sound/opna.h"
#include "tests/unit/sound_streams.h"

namespace tavik::test {
namespace {

struct Collect : sound::AudioSink {
  std::vector<int16_t> frames;
  void write(std::span<const int16_t> f) override {
    frames.insert(frames.end(), f.begin(), f.end());
  }
  void finish() override {}
};

// The writes from sample `from` on (play_log counts by the chip's own samples).
std::vector<sound::RegisterWrite> from_sample(const std::vector<sound::RegisterWrite>& writes,
                                              uint64_t from) {
  std::vector<sound::RegisterWrite> out;
  for (const sound::RegisterWrite& w : writes)
    if (w.sample >= from) out.push_back(w);
  return out;
}

TEST(SoundState, ARenderSplitAnywhereEqualsTheWhole) {
  constexpr uint64_t kTotal = kSamplesPerSecond / 2;
  const std::vector<uint8_t> rom = random_rhythm_rom();
  const std::vector<sound::RegisterWrite> writes = all_units_stream(kTotal, 2608);
  sound::Opna whole;
  whole.load_rhythm_rom(rom);
  Collect expected;
  sound::play_log(whole, writes, kTotal, expected);
  ASSERT_NE(expected.frames, std::vector<int16_t>(expected.frames.size(), 0));

  // Splits at the start, at odd samples between envelope ticks and SSG steps, inside
  // playing samples, and at the last sample.
  std::mt19937 rng(30);
  std::vector<uint64_t> splits = {0, 1, 2, 3, 4097, kTotal - 1};
  for (int i = 0; i < 6; ++i) splits.push_back(rng() % kTotal);
  for (uint64_t split : splits) {
    SCOPED_TRACE(split);
    sound::Opna first;
    first.load_rhythm_rom(rom);
    Collect got;
    std::vector<sound::RegisterWrite> head;
    for (const sound::RegisterWrite& w : writes)
      if (w.sample < split) head.push_back(w);
    sound::play_log(first, head, split, got);
    sound::Opna second;
    second.load_rhythm_rom(rom);
    second.restore(first.save());
    EXPECT_EQ(second.save(), first.save());
    sound::play_log(second, from_sample(writes, split), kTotal - split, got);
    EXPECT_EQ(got.frames, expected.frames);
  }
}

TEST(SoundState, RefusesWhatSaveCannotHaveWritten) {
  sound::Opna chip;
  for (const sound::RegisterWrite& w : busy_second())
    if (w.sample == 0) chip.write(w.port, w.reg, w.value);
  std::vector<int16_t> some(2 * 500);
  chip.generate(some);
  const std::vector<uint8_t> good = chip.save();
  // Offsets: version (4), mode (1), samples (8), registers (512), then the first FM
  // operator.
  constexpr size_t kOperator = 4 + 1 + 8 + 512;
  struct Case {
    const char* what;
    size_t offset;
    uint8_t value;
  };
  const Case cases[] = {
      {"another version", 0, 1},
      {"a mode that is neither", 4, 2},
      {"a key code beyond the detune table", kOperator + 9, 32},
      {"an envelope row beyond its table", kOperator + 11, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> bad = good;
    bad[c.offset] = c.value;
    sound::Opna other;
    EXPECT_THROW(other.restore(bad), std::invalid_argument);
    EXPECT_EQ(other.save(), sound::Opna().save());
  }
  std::vector<uint8_t> truncated(good.begin(), good.end() - 1);
  EXPECT_THROW(chip.restore(truncated), std::invalid_argument);
  std::vector<uint8_t> longer = good;
  longer.push_back(0);
  EXPECT_THROW(chip.restore(longer), std::invalid_argument);
  EXPECT_EQ(chip.save(), good);
}

}  // namespace
}  // namespace tavik::test
