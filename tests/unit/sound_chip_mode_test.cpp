// The chip's two modes as one synthesiser: a hardware-mode render saved at any sample and
// restored goes on to the samples of the render that never stopped (the mode comes with
// the state); a switch of mode keeps the registers and the held keys, and the meters
// follow the mode; the rhythm unit
// mutes at the chip's threshold only in hardware mode; the 86 board's PCM is mixed after
// the chip's stages in both modes.
#include <gtest/gtest.h>

#include <span>
#include <vector>

#include "sound/log_player.h"
#include "sound/opna.h"
#include "tests/unit/sound_streams.h"

namespace tavik::test {
namespace {

using sound::ChipMode;

struct Collect : sound::AudioSink {
  std::vector<int16_t> frames;
  void write(std::span<const int16_t> f) override {
    frames.insert(frames.end(), f.begin(), f.end());
  }
  void finish() override {}
};

// Every unit's stream with the chip's own features on: six channels, the LFO with
// vibrato and tremolo on every channel, and SSG-type shapes on channel 1.
std::vector<sound::RegisterWrite> hardware_stream(uint64_t total) {
  std::vector<sound::RegisterWrite> w = {{0, 0, 0x29, 0x80}, {0, 0, 0x22, 0x0C}};
  for (uint8_t op : {0x90, 0x94, 0x98, 0x9C}) w.push_back({0, 0, op, 0x0A});
  for (const sound::RegisterWrite& x : all_units_stream(total, 77)) {
    w.push_back(x);
    if (x.reg >= 0xB4 && x.reg <= 0xB6)
      w.push_back({x.sample, x.port, x.reg, static_cast<uint8_t>(x.value | 0x37)});
  }
  return w;
}

TEST(SoundChipMode, AHardwareRenderSplitAnywhereEqualsTheWhole) {
  constexpr uint64_t kTotal = kSamplesPerSecond / 2;
  const std::vector<uint8_t> rom = random_rhythm_rom();
  const std::vector<sound::RegisterWrite> writes = hardware_stream(kTotal);
  sound::Opna whole(ChipMode::kHardware);
  whole.load_rhythm_rom(rom);
  Collect expected;
  sound::play_log(whole, writes, kTotal, expected);
  for (uint64_t split : {uint64_t{1}, uint64_t{2}, uint64_t{3}, uint64_t{4097}, kTotal / 3}) {
    SCOPED_TRACE(split);
    sound::Opna first(ChipMode::kHardware);
    first.load_rhythm_rom(rom);
    Collect got;
    std::vector<sound::RegisterWrite> head, tail;
    for (const sound::RegisterWrite& w : writes) (w.sample < split ? head : tail).push_back(w);
    sound::play_log(first, head, split, got);
    sound::Opna second;  // made in the reference mode: the state brings the mode
    second.load_rhythm_rom(rom);
    second.restore(first.save());
    EXPECT_EQ(second.mode(), ChipMode::kHardware);
    EXPECT_EQ(second.save(), first.save());
    sound::play_log(second, tail, kTotal - split, got);
    EXPECT_EQ(got.frames, expected.frames);
  }
  // The reference mode's samples differ from these.
  sound::Opna reference;
  reference.load_rhythm_rom(rom);
  Collect other;
  sound::play_log(reference, writes, kTotal, other);
  EXPECT_NE(other.frames, expected.frames);
}

TEST(SoundChipMode, ASwitchKeepsTheRegistersAndTheHeldKeys) {
  sound::Opna chip;
  const uint8_t voice[][2] = {{0xB0, 0x07}, {0xB4, 0xC0}, {0x3C, 0x01}, {0x4C, 0x00},
                              {0x5C, 0x1F}, {0xA4, 0x22}, {0xA0, 0x6A}, {0x28, 0x80}};
  for (const auto& [r, v] : voice) chip.write(0, r, v);
  std::vector<int16_t> out(2 * 1000);
  chip.generate(out);
  ASSERT_EQ(chip.keyed_slots(0), 0x8);
  chip.set_mode(ChipMode::kHardware);
  EXPECT_EQ(chip.mode(), ChipMode::kHardware);
  EXPECT_EQ(chip.keyed_slots(0), 0x8);
  EXPECT_EQ(chip.registers()[0][0xA0], 0x6A);
  chip.generate(out);
  // The note sounds on in the other model: a full-level sine from its attack.
  int peak = 0;
  for (size_t i = 0; i < out.size(); i += 2) peak = std::max(peak, std::abs(int{out[i]}));
  EXPECT_EQ(peak, 4084);
  // The meters read the mode's own channels: the carrier at full level, the rest silent.
  const sound::ChannelLevels levels = chip.levels();
  EXPECT_FLOAT_EQ(levels.fm[0], 1.0f);
  EXPECT_EQ(levels.fm[1], 0.0f);
  chip.set_mode(ChipMode::kReference);
  EXPECT_EQ(chip.keyed_slots(0), 0x8);
}

TEST(SoundChipMode, RhythmMutedAtTheChipsThresholdInHardwareModeOnly) {
  // The bass drum at total attenuation 62 (IL 31, RTL 1) and 63 (RTL 0).
  const std::vector<uint8_t> rom = random_rhythm_rom();
  struct Case {
    ChipMode mode;
    uint8_t rtl;
    bool heard;
  };
  const Case cases[] = {{ChipMode::kHardware, 1, true},
                        {ChipMode::kHardware, 0, false},
                        {ChipMode::kReference, 0, true}};
  for (const Case& c : cases) {
    sound::Opna chip(c.mode);
    chip.load_rhythm_rom(rom);
    chip.write(0, 0x11, c.rtl);
    chip.write(0, 0x18, 0xDF);
    chip.write(0, 0x10, 0x01);
    std::vector<int16_t> out(2 * 2000);
    chip.generate(out);
    bool heard = false;
    for (int16_t s : out) heard |= s != 0;
    EXPECT_EQ(heard, c.heard) << int(c.mode) << " " << int{c.rtl};
  }
}

TEST(SoundChipMode, PcmMixedLastInBothModes) {
  for (ChipMode mode : {ChipMode::kReference, ChipMode::kHardware}) {
    sound::Opna chip(mode);
    chip.pcm_hold(0, 12000, -12000);
    chip.pcm_attenuation(144 * 10, 5);  // two thirds from sample 10
    std::vector<int16_t> out(2 * 20);
    chip.generate(out);
    EXPECT_EQ(out[0], 12000);
    EXPECT_EQ(out[1], -12000);
    EXPECT_EQ(out[2 * 15], 8000);
    EXPECT_EQ(out[2 * 15 + 1], -8000);
  }
}

}  // namespace
}  // namespace tavik::test
