// The bridge from machine time to the synthesiser: writes stamped by master clock land
// before the right sample, the chip's settings at a render's start are logged as writes
// at sample 0, and the log replays to the very same samples.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>
#include <tuple>
#include <vector>

#include "box/chip_recorder.h"
#include "machine/devices/opna_chip.h"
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
  // Settings written before the render, as a driver's install and a song's start do: every
  // register but the key, start and data registers, and a memory upload.
  OpnaChip chip;
  std::mt19937 rng(86);
  auto set = [&](uint8_t bank, unsigned r) {
    chip.opna_write(0, bank, static_cast<uint8_t>(r), static_cast<uint8_t>(rng()));
  };
  for (uint8_t bank = 0; bank < 2; ++bank)
    for (unsigned r = 0; r < 256; ++r) {
      const bool frequency = r >= 0xA0 && r <= 0xAF;
      if (r != 0x28 && r != 0x10 && !(bank == 1 && r <= 0x10) && !frequency) set(bank, r);
    }
  // Frequencies as drivers write them: each high byte before its low byte; channel 3's
  // own on the first bank.
  for (uint8_t bank = 0; bank < 2; ++bank)
    for (unsigned c = 0; c < 3; ++c) {
      set(bank, 0xA4 + c);
      set(bank, 0xA0 + c);
      if (bank == 0) {
        set(0, 0xAC + c);
        set(0, 0xA8 + c);
      }
    }
  chip.opna_write(0, 0, 0x07, 0x38);  // SSG tones on
  const std::pair<uint8_t, uint8_t> upload[] = {{0x00, 0x01}, {0x01, 0x02}, {0x02, 0x00},
                                                {0x03, 0x00}, {0x04, 0xFF}, {0x05, 0x1F},
                                                {0x00, 0x60}};
  for (auto [r, v] : upload) chip.opna_write(0, 1, r, v);
  for (int i = 0; i < 3000; ++i) chip.opna_write(0, 1, 0x08, static_cast<uint8_t>(rng()));
  chip.opna_write(0, 1, 0x00, 0x00);
  for (unsigned r = 0x01; r <= 0x0D; ++r)
    if (r != 0x08) chip.opna_write(0, 1, static_cast<uint8_t>(r), static_cast<uint8_t>(rng()));

  const uint64_t start = 1'000'003;  // not on a sample boundary
  std::ostringstream log;
  ChipRecorder rec(&log);
  rec.snapshot(chip.synth());
  Collect rendered;
  chip.begin_render(start, 100000, rendered, &rec);
  // Notes keyed by machine time, in blocks as a render runs the machine: each block's
  // writes fall within its own stretch of time, in order.
  uint64_t last = 0;
  for (uint64_t block = 0; block < 20; ++block) {
    const uint64_t from = start + block * 5000 * 144;
    std::vector<uint64_t> clocks;
    for (int i = 0; i < 5; ++i) clocks.push_back(from + rng() % (4990 * 144));
    std::sort(clocks.begin(), clocks.end());
    for (uint64_t clock : clocks) {
      chip.opna_write(clock, 0, 0x28, static_cast<uint8_t>(0xF0 | (rng() % 3)));
      chip.opna_write(clock, 1, 0x28, static_cast<uint8_t>(rng() & 0xF0));
      chip.opna_write(clock + 7, 0, 0x10, static_cast<uint8_t>(rng() & 0x3F));
      chip.opna_write(clock + 9, 1, 0x00, 0xA0);
      last = std::max(last, (clock + 9 - start) / 144);
    }
    chip.render_to((block + 1) * 5000);
  }
  chip.end_render();
  ASSERT_EQ(rendered.frames.size(), 2u * 100000);

  std::istringstream in(log.str());
  std::vector<sound::RegisterWrite> writes;
  ASSERT_EQ(sound::parse_register_log(in, writes), "");
  EXPECT_EQ(writes.front(), (sound::RegisterWrite{0, 0, 0x29, chip.synth().registers()[0][0x29]}));
  EXPECT_EQ(writes.back().sample, last);
  sound::Opna fresh;
  Collect replayed;
  sound::play_log(fresh, writes, 100000, replayed);
  EXPECT_EQ(replayed.frames, rendered.frames);
  // The settings sound: something other than silence came out.
  EXPECT_NE(rendered.frames, std::vector<int16_t>(rendered.frames.size(), 0));
}

// The settings at sample 0 in the order a real chip needs them: the mode first, each
// frequency's high byte before its low byte, and the notes held keyed on last.
TEST(BoxChipRecorder, TheSnapshotHoldsEveryRegisterThatShapesTheSound) {
  OpnaChip chip;
  const std::tuple<uint8_t, uint8_t, uint8_t> writes[] = {
      {0, 0x22, 0x0B}, {0, 0x24, 0x12}, {0, 0x25, 0x02}, {0, 0x26, 0xC8}, {0, 0x27, 0x7F},
      {0, 0x29, 0x83}, {0, 0x07, 0x38}, {0, 0x11, 0x3F}, {0, 0x18, 0xDF}, {1, 0xA5, 0x22},
      {1, 0xA1, 0x6A}, {1, 0x10, 0x1C}, {1, 0x0B, 0x80}, {0, 0x28, 0xF5}, {0, 0x28, 0x30},
      {0, 0x28, 0x01}};  // channel 5 and channel 1 keyed, channel 2 keyed off again
  for (auto [port, r, v] : writes) chip.opna_write(0, port, r, v);
  const std::vector<sound::RegisterWrite> snap = chip_snapshot(chip.synth());
  auto at = [&](uint8_t port, uint8_t r) {
    for (size_t i = 0; i < snap.size(); ++i)
      if (snap[i].port == port && snap[i].reg == r) return i;
    ADD_FAILURE() << int(port) << " " << int(r) << " missing";
    return snap.size();
  };
  EXPECT_EQ(snap.front(), (sound::RegisterWrite{0, 0, 0x29, 0x83}));
  EXPECT_EQ(snap[at(0, 0x27)].value, 0x40);  // the mode without the timer bits
  EXPECT_LT(at(0, 0x27), at(0, 0x00));
  for (unsigned r : {0x22u, 0x24u, 0x25u, 0x26u, 0x11u, 0x18u})
    EXPECT_EQ(snap[at(0, static_cast<uint8_t>(r))].value, chip.synth().registers()[0][r]);
  for (uint8_t port = 0; port < 2; ++port)
    for (uint8_t c = 0; c < 3; ++c) EXPECT_LT(at(port, 0xA4 + c), at(port, 0xA0 + c));
  EXPECT_LT(at(0, 0xAC), at(0, 0xA8));
  EXPECT_EQ(snap[at(1, 0x10)].value, 0x1C);
  EXPECT_EQ(snap[at(1, 0x0B)].value, 0x80);
  for (const sound::RegisterWrite& w : snap) {
    EXPECT_FALSE(w.port == 0 && w.reg == 0x10) << "the rhythm keys";
    EXPECT_FALSE(w.port == 1 && w.reg == 0x00) << "the ADPCM start, with nothing in memory";
  }
  // The held notes last, each with its slots.
  ASSERT_GE(snap.size(), 2u);
  EXPECT_EQ(snap[snap.size() - 2], (sound::RegisterWrite{0, 0, 0x28, 0x30}));
  EXPECT_EQ(snap.back(), (sound::RegisterWrite{0, 0, 0x28, 0xF5}));
}

TEST(BoxChipRecorder, WritesLandOnTheirSample) {
  // A key-on at clock 144 * 3 + 143 is stamped sample 3 and heard from sample 3 (a tick).
  OpnaChip chip;
  const std::pair<uint8_t, uint8_t> voice[] = {{0xB0, 0x07}, {0x3C, 0x01}, {0x4C, 0x00},
                                               {0x5C, 0x1F}, {0xA4, 0x22}, {0xA0, 0x6A}};
  for (auto [r, v] : voice) chip.opna_write(0, 0, r, v);
  Collect out;
  chip.begin_render(0, 6, out, nullptr);
  chip.opna_write(144 * 3 + 143, 0, 0x28, 0x80);
  chip.render_to(2);
  chip.render_to(6);
  chip.end_render();
  std::vector<int16_t> left;
  for (size_t i = 0; i < out.frames.size(); i += 2) left.push_back(out.frames[i]);
  EXPECT_EQ(left, (std::vector<int16_t>{0, 0, 0, 12, 112, 238}));
}

// Writes made after a render's last sample wait for the next render, which goes on from
// that sample: two renders give the samples of one.
TEST(BoxChipRecorder, TheNextRenderGoesOnWhereOneStopped) {
  auto voice = [](OpnaChip& c) {
    const std::pair<uint8_t, uint8_t> v[] = {{0xB0, 0x07}, {0x3C, 0x01}, {0x4C, 0x00},
                                             {0x5C, 0x1F}, {0xA4, 0x22}, {0xA0, 0x6A}};
    for (auto [r, x] : v) c.opna_write(0, 0, r, x);
  };
  auto keys = [](OpnaChip& c, uint64_t from, uint64_t to) {
    for (uint64_t t = 1000; t < 3000 * 144; t += 37 * 144 + 5)
      if (t >= from && t < to) c.opna_write(t, 0, 0x28, (t / 1000) & 1 ? 0x80 : 0x00);
  };
  OpnaChip whole;
  voice(whole);
  Collect one;
  whole.begin_render(500, 3000, one, nullptr);
  keys(whole, 0, 3000 * 144);
  whole.render_to(3000);
  whole.end_render();

  OpnaChip split;
  voice(split);
  Collect two;
  split.begin_render(500, 1234, two, nullptr);
  keys(split, 0, 1500 * 144);  // the machine ran past the render's end
  split.render_to(1234);
  split.end_render();
  EXPECT_GT(split.waiting_writes(), 0u);
  OpnaChip later;
  later.restore(split.save());
  later.begin_render(1500 * 144, 3000 - 1234, two, nullptr);
  keys(later, 1500 * 144, 3000 * 144);
  later.render_to(3000 - 1234);
  later.end_render();
  ASSERT_EQ(two.frames.size(), one.frames.size());
  for (size_t i = 0; i < one.frames.size(); ++i) ASSERT_EQ(two.frames[i], one.frames[i]) << i;
}

}  // namespace
}  // namespace tavik::test
