// The 86 board's PCM unit: its ports at reset, the frame formats and byte order, the
// eight rates, the FIFO's size, underflow and threshold interrupt with its
// acknowledgment, and what the DAC gives when stopped.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "machine/devices/opna_chip.h"
#include "machine/devices/pc98_bus.h"
#include "machine/devices/pcm86.h"
#include "machine/kernel/genuine_program.h"
#include "machine/kernel/guest.h"
#include "machine/kernel/machine.h"
#include "tests/support/world.h"
#include "tests/unit/sound_test_util.h"

namespace tavik {
namespace {

using P = Pcm86;

struct DacLog : PcmDacSink {
  struct Out {
    uint64_t at;
    int16_t l, r;
  };
  std::vector<Out> out;
  std::vector<uint8_t> attenuation;
  void pcm_output(uint64_t now, int16_t l, int16_t r) override { out.push_back({now, l, r}); }
  void pcm_attenuation(uint64_t, uint8_t a) override { attenuation.push_back(a); }
};

// Master clocks of frame `j` (1-based) after the start at a rate code.
uint64_t frame_time(unsigned code, uint64_t j) {
  const uint64_t inc = uint64_t{P::kRateBase} * P::kRateNumerator[code];
  return (j * kMasterClockHz * P::kRateDenominator + inc - 1) / inc;
}

void fill(P& p, std::initializer_list<uint8_t> bytes) {
  for (uint8_t b : bytes) p.write(P::kData, b, 0);
}

TEST(Pcm86, ResetValues) {
  P p;
  EXPECT_EQ(p.read(P::kControl, 0), 0x00);
  EXPECT_EQ(p.read(P::kFormat, 0), 0x32);
  EXPECT_EQ(p.read(P::kMute, 0), 0x00);
  EXPECT_EQ(p.read(P::kVolume, 0), P::kEmpty);
  EXPECT_EQ(p.threshold_bytes(), 128u);
  EXPECT_FALSE(p.irq_line());
  EXPECT_EQ(p.next_event(), kNoEvent);
}

TEST(Pcm86, FormatsAndByteOrder) {
  struct Case {
    uint8_t format;
    int16_t l1, r1, l2, r2;  // the first two frames of bytes 12 34 56 78 9A BC DE F0
  };
  // 16-bit samples are big-endian, left first; an 8-bit sample b is b x 256; a one-sided
  // format gives 0 on the other side.
  const Case cases[] = {
      {0x32, 0x1234, 0x5678, int16_t(0x9ABC), int16_t(0xDEF0)},
      {0x22, 0x1234, 0, 0x5678, 0},
      {0x12, 0, 0x1234, 0, 0x5678},
      {0x72, 0x1200, 0x3400, 0x5600, 0x7800},
      {0x62, 0x1200, 0, 0x3400, 0},
      {0x52, 0, 0x1200, 0, 0x3400},
      {0xF2, 0x1200, 0x3400, 0x5600, 0x7800},  // the unused bits change nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int{c.format});
    P p;
    DacLog log;
    p.set_sink(&log);
    p.write(P::kFormat, c.format, 0);
    fill(p, {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0});
    p.write(P::kControl, P::kPlay, 0);
    p.advance_to(frame_time(0, 2));
    ASSERT_EQ(log.out.size(), 2u);
    EXPECT_EQ(log.out[0].at, frame_time(0, 1));
    EXPECT_EQ(log.out[0].l, c.l1);
    EXPECT_EQ(log.out[0].r, c.r1);
    EXPECT_EQ(log.out[1].l, c.l2);
    EXPECT_EQ(log.out[1].r, c.r2);
    EXPECT_EQ(p.state().count, 8u - 2 * P::frame_bytes(c.format));
  }
  // Neither side on: nothing plays and nothing is taken.
  P none;
  none.write(P::kFormat, 0x02, 0);
  fill(none, {1, 2, 3});
  none.write(P::kControl, P::kPlay, 0);
  none.advance_to(kMasterClockHz);
  EXPECT_EQ(none.state().count, 3u);
}

TEST(Pcm86, TheEightRates) {
  // Half a second of 8-bit mono: the frames taken are half the rate, 44,100 x 1, 3/4,
  // 1/2, 3/8, 1/4, 3/16, 1/8, 3/32.
  const double rates[] = {44100, 33075, 22050, 16537.5, 11025, 8268.75, 5512.5, 4134.375};
  for (uint8_t code = 0; code < 8; ++code) {
    P p;
    p.write(P::kFormat, 0x62, 0);
    for (int i = 0; i < 30000; ++i) p.write(P::kData, 0x10, 0);
    p.write(P::kControl, P::kPlay | code, 0);
    p.advance_to(kMasterClockHz / 2);
    EXPECT_EQ(P::rate_hz(code), rates[code]);
    EXPECT_EQ(30000 - p.state().count, static_cast<uint32_t>(std::floor(rates[code] / 2))) << code;
  }
}

TEST(Pcm86, FifoSizeUnderflowAndStop) {
  P p;
  DacLog log;
  p.set_sink(&log);
  p.write(P::kFormat, 0x62, 0);
  for (uint32_t i = 0; i < P::kFifoBytes + 10; ++i) p.write(P::kData, 0x40, 0);
  EXPECT_EQ(p.state().count, P::kFifoBytes);  // the writes to a full FIFO are dropped
  EXPECT_EQ(p.read(P::kVolume, 0) & (P::kFull | P::kEmpty), P::kFull);
  // The reset bit empties it.
  p.write(P::kControl, P::kReset, 0);
  p.write(P::kControl, 0, 0);
  EXPECT_EQ(p.read(P::kVolume, 0) & (P::kFull | P::kEmpty), P::kEmpty);
  // Two frames, then dry: the DAC falls to 0 and stays there.
  fill(p, {0x40, 0x20});
  p.write(P::kControl, P::kPlay, 0);
  p.advance_to(kMasterClockHz);
  ASSERT_EQ(log.out.size(), 3u);
  EXPECT_EQ(log.out[1].l, 0x2000);
  EXPECT_EQ(log.out[2].l, 0);
  EXPECT_EQ(log.out[2].at, frame_time(0, 3));
  // Stopping silences the DAC at once.
  for (int i = 0; i < 1000; ++i) p.write(P::kData, 0x7F, kMasterClockHz);
  p.advance_to(kMasterClockHz + frame_time(0, 1));
  EXPECT_EQ(log.out.back().l, 0x7F00);
  p.write(P::kControl, 0, kMasterClockHz + 1000);
  EXPECT_EQ(log.out.back().l, 0);
  EXPECT_EQ(log.out.back().at, kMasterClockHz + 1000);
  const uint32_t left = p.state().count;
  p.advance_to(3 * kMasterClockHz);
  EXPECT_EQ(p.state().count, left);
}

TEST(Pcm86, ThresholdInterruptAndAcknowledge) {
  // As a driver starts a sample: 8-bit stereo, 512 bytes, IRQEN on, threshold code 1
  // (256 bytes), PLAY at rate code 4 (11,025 Hz).
  P p;
  p.write(P::kFormat, 0xF2, 0);
  for (int i = 0; i < 512; ++i) p.write(P::kData, 0, 0);
  p.write(P::kControl, P::kIrqFlag | P::kIrqEnable, 0);
  p.write(P::kFormat, 0x01, 0);
  EXPECT_EQ(p.read(P::kFormat, 0), 0xF2);  // A46Ah went to the threshold
  EXPECT_EQ(p.threshold_bytes(), 256u);
  p.write(P::kControl, P::kPlay | P::kIrqFlag | P::kIrqEnable | 4, 0);
  // 512 - 2k < 256 first for frame k = 129.
  const uint64_t raised = frame_time(4, 129);
  EXPECT_EQ(p.next_event(), raised);
  p.advance_to(raised - 1);
  EXPECT_FALSE(p.irq_line());
  p.advance_to(raised);
  EXPECT_TRUE(p.irq_line());
  EXPECT_EQ(p.read(P::kControl, raised) & P::kIrqFlag, P::kIrqFlag);
  EXPECT_EQ(p.next_event(), kNoEvent);  // already raised
  // Writing bit 4 as 1 changes nothing; as 0 it acknowledges. Still below the threshold,
  // the next frame raises it again.
  p.write(P::kControl, P::kPlay | P::kIrqFlag | P::kIrqEnable | 4, raised);
  EXPECT_TRUE(p.irq_line());
  p.write(P::kControl, P::kPlay | P::kIrqEnable | 4, raised);
  EXPECT_FALSE(p.irq_line());
  EXPECT_EQ(p.next_event(), frame_time(4, 130));
  // A refill above the threshold holds it off for the frames it adds.
  p.write(P::kControl, P::kPlay | P::kIrqFlag | P::kIrqEnable | 4, raised);
  for (int i = 0; i < 256; ++i) p.write(P::kData, 0, raised);
  // 254 + 256 = 510 bytes: below 256 again after 128 more frames.
  EXPECT_EQ(p.next_event(), frame_time(4, 129 + 128));
}

TEST(Pcm86, VolumeAndMute) {
  P p;
  DacLog log;
  p.set_sink(&log);
  p.write(P::kVolume, 0xA5, 0);  // the PCM selector, attenuation 5
  p.write(P::kVolume, 0x03, 0);  // the FM selector: not the PCM's
  p.write(P::kVolume, 0xAF, 0);
  EXPECT_EQ(log.attenuation, (std::vector<uint8_t>{5, 15}));
  p.write(P::kMute, 0x01, 0);
  EXPECT_EQ(p.read(P::kMute, 0), 0x01);
}

}  // namespace
}  // namespace tavik

namespace tavik::test {
namespace {

// The test driver that plays a 32-frame sine through the FIFO as an 86-board PCM driver
// does: 8-bit stereo at 22,050 Hz, 256 frames before PLAY, a threshold of 256 bytes, and
// 128 frames more on each interrupt.
TEST(Pcm86Driver, SineThroughTheFifoRefilledOnEachInterrupt) {
  World w;
  Machine& m = w.machine;
  const GenuineResult installed =
      run_genuine_program(m, std::string(TAVIK_DRIVER_DIR) + "/TPCM86.COM", {"TPCM86.COM"});
  ASSERT_EQ(installed.console, "TPCM86: resident on INT 60h\r\n");
  ASSERT_TRUE(installed.resident);
  const uint16_t seg = m.residents.at("TPCM86.COM").segment;
  auto refills = [&] { return m.mem.read16(FarPtr(seg, 0x103)); };

  struct Dac : PcmDacSink {
    std::vector<std::pair<uint64_t, int16_t>> left;
    std::vector<uint8_t> attenuation;
    void pcm_output(uint64_t now, int16_t l, int16_t r) override {
      EXPECT_EQ(l, r);
      left.emplace_back(now, l);
    }
    void pcm_attenuation(uint64_t, uint8_t a) override { attenuation.push_back(a); }
  } dac;
  m.hardware.board().set_pcm_sink(&dac);
  Regs r;
  r.ax = 0x0000;
  m.interrupt(0x60, r);
  const uint64_t started = m.clock;
  run_guest_time(m, kMasterClockHz);

  // One second at 22,050 frames: the first interrupt at frame 129 (512 bytes, 2 a frame,
  // fewer than 256 left), then one every 128 frames.
  EXPECT_EQ(refills(), (22050 - 129) / 128 + 1);
  EXPECT_EQ(dac.attenuation, (std::vector<uint8_t>{0}));
  // Every frame the DAC took is the sine's, in order, at the rate: 689 Hz.
  const int8_t wave[32] = {0,   20,  38,   56,  71,  83,  92,  98,  100, 98,  92,
                           83,  71,  56,   38,  20,  0,   -20, -38, -56, -71, -83,
                           -92, -98, -100, -98, -92, -83, -71, -56, -38, -20};
  ASSERT_GE(dac.left.size(), 22000u);
  for (size_t j = 0; j < 22000; ++j) {
    ASSERT_EQ(dac.left[j].second, wave[(j + 1) % 32] * 256) << j;  // frame 0 is the held 0
    const double due =
        static_cast<double>(started) + static_cast<double>(j + 2) * kMasterClockHz / 22050.0;
    ASSERT_NEAR(static_cast<double>(dac.left[j].first), due, 200) << j;
  }

  // Stopping silences it, and nothing more is refilled.
  r.ax = 0x0100;
  m.interrupt(0x60, r);
  EXPECT_EQ(dac.left.back().second, 0);
  const uint16_t at_stop = refills();
  run_guest_time(m, kMasterClockHz / 4);
  EXPECT_EQ(refills(), at_stop);
  EXPECT_EQ(dac.left.back().second, 0);
  m.hardware.board().set_pcm_sink(&m.hardware.chip());
}

// The same driver rendered through the machine's chip: the sine is heard at its pitch and
// at the DAC's full scale on both sides, and stopping it silences it.
TEST(Pcm86Driver, RenderedThroughTheChip) {
  World w;
  Machine& m = w.machine;
  ASSERT_TRUE(run_genuine_program(m, std::string(TAVIK_DRIVER_DIR) + "/TPCM86.COM", {"TPCM86.COM"})
                  .resident);
  struct Samples : sound::AudioSink {
    std::vector<int16_t> frames;
    void write(std::span<const int16_t> s) override {
      frames.insert(frames.end(), s.begin(), s.end());
    }
    void finish() override {}
  } out;
  OpnaChip& chip = m.hardware.chip();
  constexpr uint64_t kSecond = 55466;
  chip.begin_render(m.clock, 2 * kSecond, out, nullptr);
  Regs r;
  r.ax = 0x0000;
  m.interrupt(0x60, r);
  for (uint64_t done = 0; done < kSecond;) {
    done = std::min(kSecond, done + 4096);
    const uint64_t target = chip.render_time(done);
    if (m.clock < target) run_guest_time(m, target - m.clock);
    chip.render_to(done);
  }
  r.ax = 0x0100;
  m.interrupt(0x60, r);
  const uint64_t stopped = (m.clock - chip.render_time(0)) / kClocksPerSample + 1;
  run_guest_time(m, chip.render_time(2 * kSecond) - m.clock);
  chip.render_to(2 * kSecond);
  chip.end_render();
  ASSERT_EQ(out.frames.size(), 4 * kSecond);

  std::vector<int> left, right;
  for (size_t i = 0; i < kSecond; ++i) {
    left.push_back(out.frames[2 * i]);
    right.push_back(out.frames[2 * i + 1]);
  }
  EXPECT_EQ(left, right);
  EXPECT_EQ(*std::max_element(left.begin(), left.end()), 100 * 256);
  EXPECT_EQ(*std::min_element(left.begin(), left.end()), -100 * 256);
  EXPECT_NEAR(measured_frequency(left, kChipRate), 22050.0 / 32, 0.5);
  for (size_t i = stopped; i < 2 * kSecond; ++i) ASSERT_EQ(out.frames[2 * i], 0) << i;
}

}  // namespace
}  // namespace tavik::test
