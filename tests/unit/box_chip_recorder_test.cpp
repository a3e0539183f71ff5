// The bridge from machine time to the synthesiser: writes stamped by master clock land
// before the right sample, the registers a machine holds are restored at sample 0, and the
// log it writes replays to the very same samples.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>
#include <vector>

#include "box/chip_recorder.h"
#include "sound/log_player.h"

namespace tavik::test {
namespace {

struct Collect : sound::AudioSink {
  std::vector<int16_t> frames;
  void write(std::span<const int16_t> f) override {
    frames.insert(frames.end(), f.begin(), f.end());
  }
  void finish() override {}
};

TEST(BoxChipRecorder, LogReplaysToTheSameSamples) {
  std::array<std::array<uint8_t, 256>, 2> regs{};
  std::mt19937 rng(86);
  for (auto& bank : regs)
    for (uint8_t& r : bank) r = static_cast<uint8_t>(rng());
  std::vector<uint8_t> memory(sound::kAdpcmMemoryBytes, 0);
  for (size_t i = 0; i < 3000; ++i) memory[i] = static_cast<uint8_t>(rng());
  regs[0][0x07] = 0x38;  // SSG tones on

  const uint64_t start = 1'000'003;  // not on a sample boundary
  std::ostringstream log;
  sound::Opna chip;
  ChipRecorder rec(chip, start, &log);
  rec.restore(regs, memory);
  Collect rendered;
  // Notes keyed by machine time, in blocks as a render runs the machine: each block's
  // writes fall within its own stretch of time.
  uint64_t last = 0;
  for (uint64_t block = 0; block < 20; ++block) {
    const uint64_t from = start + block * 5000 * 144;
    for (int i = 0; i < 5; ++i) {
      const uint64_t clock = from + rng() % (4999 * 144);
      rec.opna_write(clock, 0, 0x28, static_cast<uint8_t>(0xF0 | (rng() % 3)));
      rec.opna_write(clock, 1, 0x28, static_cast<uint8_t>(rng() & 0xF0));
      rec.opna_write(clock + 7, 0, 0x10, static_cast<uint8_t>(rng() & 0x3F));
      rec.opna_write(clock + 9, 1, 0x00, 0xA0);
      last = std::max(last, (clock + 9 - start) / 144);
    }
    rec.generate_to((block + 1) * 5000, rendered);
  }
  ASSERT_EQ(rendered.frames.size(), 2u * 100000);

  std::istringstream in(log.str());
  std::vector<sound::RegisterWrite> writes;
  ASSERT_EQ(sound::parse_register_log(in, writes), "");
  EXPECT_EQ(writes.front(), (sound::RegisterWrite{0, 0, 0x00, regs[0][0x00]}));
  EXPECT_EQ(writes.back().sample, last);
  sound::Opna fresh;
  Collect replayed;
  sound::play_log(fresh, writes, 100000, replayed);
  EXPECT_EQ(replayed.frames, rendered.frames);
  // The restored settings sound: something other than silence came out.
  EXPECT_NE(rendered.frames, std::vector<int16_t>(rendered.frames.size(), 0));
}

TEST(BoxChipRecorder, WritesLandOnTheirSample) {
  // A key-on at clock 144 * 3 + 143 is stamped sample 3 and heard from sample 3 (a tick).
  sound::Opna chip;
  ChipRecorder rec(chip, 0, nullptr);
  const std::pair<uint8_t, uint8_t> voice[] = {{0xB0, 0x07}, {0x3C, 0x01}, {0x4C, 0x00},
                                               {0x5C, 0x1F}, {0xA4, 0x22}, {0xA0, 0x6A}};
  for (auto [r, v] : voice) rec.opna_write(0, 0, r, v);
  rec.opna_write(144 * 3 + 143, 0, 0x28, 0x80);
  Collect out;
  rec.generate_to(2, out);
  rec.generate_to(6, out);
  std::vector<int16_t> left;
  for (size_t i = 0; i < out.frames.size(); i += 2) left.push_back(out.frames[i]);
  EXPECT_EQ(left, (std::vector<int16_t>{0, 0, 0, 12, 112, 238}));
}

}  // namespace
}  // namespace tavik::test
