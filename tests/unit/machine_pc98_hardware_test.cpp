// The devices wired together behind the bus: ports routed to each, the timer's and the
// sound board's interrupts delivered through the controllers at their vectors, the next
// event for a halted core, and the state carried across a save.
#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>

#include "machine/devices/pc98_hardware.h"

namespace tavik::test {
namespace {

constexpr uint8_t kEoi = 0x20;
constexpr uint64_t kTimerB200 = 56 * 2304;  // timer B with TB = C8h

void opna(Pc98Hardware& h, uint8_t r, uint8_t v) {
  h.out8(0x0188, r);
  h.out8(0x018A, v);
}

// What a driver's install does for a timer-B interrupt on INT5: enable the timer's
// interrupt, program TB, start it, and unmask slave level 4.
void start_timer_b(Pc98Hardware& h) {
  opna(h, 0x29, 0x83);
  opna(h, 0x26, 0xC8);
  opna(h, 0x27, 0x2A);
  h.out8(0x000A, h.in8(0x000A) & 0xEF);
}

// A driver's INT5 handler: reset the flag, end the interrupt on the slave and, when the
// slave has nothing else in service, on the master.
void serve_timer_b(Pc98Hardware& h) {
  EXPECT_EQ(h.in8(0x0188) & 0x02, 0x02);
  opna(h, 0x27, 0x2A);
  h.out8(0x0008, kEoi);
  h.out8(0x0008, 0x0B);
  if (h.in8(0x0008) == 0) h.out8(0x0000, kEoi);
}

TEST(Pc98Hardware, TimerBInterruptsAtVector14h) {
  uint64_t clock = 0;
  Pc98Hardware h(clock);
  h.advance_to(100);
  start_timer_b(h);
  const uint64_t first = 100 + kTimerB200;
  EXPECT_EQ(h.next_event(), first);
  h.advance_to(first - 1);
  EXPECT_EQ(h.take_interrupt(), std::nullopt);
  h.advance_to(first);
  EXPECT_EQ(h.take_interrupt(), 0x14);
  EXPECT_EQ(h.take_interrupt(), std::nullopt);
  serve_timer_b(h);
  h.advance_to(first + kTimerB200);
  EXPECT_EQ(h.take_interrupt(), 0x14);
  // Unserved, the flag stays set and the line high: no new edge, no new interrupt.
  h.out8(0x0008, kEoi);
  h.out8(0x0000, kEoi);
  h.advance_to(first + 3 * kTimerB200);
  EXPECT_EQ(h.take_interrupt(), std::nullopt);
  opna(h, 0x27, 0x2A);
  h.advance_to(first + 4 * kTimerB200);
  EXPECT_EQ(h.take_interrupt(), 0x14);
}

TEST(Pc98Hardware, TheJumperChoosesTheVector) {
  const std::pair<OpnaBoard::IntJumper, uint8_t> cases[] = {
      {OpnaBoard::IntJumper::kInt0, 0x0B},
      {OpnaBoard::IntJumper::kInt6, 0x15},
      {OpnaBoard::IntJumper::kInt41, 0x12},
      {OpnaBoard::IntJumper::kInt5, 0x14},
  };
  for (auto [jumper, vector] : cases) {
    SCOPED_TRACE(int(vector));
    uint64_t clock = 0;
    Pc98Hardware h(clock);
    h.set_jumper(jumper);
    h.out8(0x0002, 0x00);
    h.out8(0x000A, 0x00);
    opna(h, 0x26, 0xFF);
    opna(h, 0x27, 0x0A);
    h.advance_to(2304);
    EXPECT_EQ(h.take_interrupt(), vector);
  }
}

TEST(Pc98Hardware, TimerCounterZeroInterruptsAtVector08h) {
  uint64_t clock = 0;
  Pc98Hardware h(clock);
  h.out8(0x0002, h.in8(0x0002) & 0xFE);
  h.out8(0x0077, 0x36);
  h.out8(0x0071, 0xF6);  // 246 clocks: 100 us
  h.out8(0x0071, 0x00);
  // One simulated second, jumping from event to event as a halted core does.
  int interrupts = 0;
  for (uint64_t t = h.next_event(); t <= kMasterClockHz; t = h.next_event()) {
    h.advance_to(t);
    ASSERT_EQ(h.take_interrupt(), 0x08);
    h.out8(0x0000, kEoi);
    ++interrupts;
  }
  EXPECT_EQ(interrupts, 9990);
  // Interrupts held off for several periods come as one, after the EOI.
  const uint64_t now = h.now();
  h.advance_to(now + 10 * 800);
  EXPECT_EQ(h.take_interrupt(), 0x08);
  EXPECT_EQ(h.take_interrupt(), std::nullopt);
  // Stopping the counter ends them.
  h.out8(0x0000, kEoi);
  h.out8(0x0077, 0x36);
  EXPECT_EQ(h.next_event(), kNoEvent);
}

TEST(Pc98Hardware, TimerBeforeSoundBoardThenNested) {
  uint64_t clock = 0;
  Pc98Hardware h(clock);
  h.out8(0x0002, 0x7E);
  start_timer_b(h);
  h.out8(0x0077, 0x34);
  h.out8(0x0071, 0x00);
  h.out8(0x0071, 0x00);  // 65536 clocks: later than timer B's first overflow
  h.advance_to(kTimerB200);
  EXPECT_EQ(h.take_interrupt(), 0x14);
  // IRQ0 is above the cascade: it interrupts the sound board's handler.
  h.advance_to(clocks_at_pit_tick(65537));
  EXPECT_EQ(h.take_interrupt(), 0x08);
  h.out8(0x0000, kEoi);  // ends IRQ0, the higher one in service
  serve_timer_b(h);
  EXPECT_EQ(h.take_interrupt(), std::nullopt);
  h.out8(0x0008, 0x0B);
  EXPECT_EQ(h.in8(0x0008), 0x00);
  h.out8(0x0000, 0x0B);
  EXPECT_EQ(h.in8(0x0000), 0x00);
}

TEST(Pc98Hardware, PortsNoDeviceAnswers) {
  uint64_t clock = 0;
  Pc98Hardware h(clock);
  for (uint16_t port : {0x0004, 0x0070, 0x0088, 0x0189, 0x0288, 0x0388, 0xA462, 0xFFFF})
    EXPECT_EQ(h.in8(port), 0xFF) << port;
  h.out8(0x0288, 0xFF);  // the board's other base: nobody there
  h.out8(0x028A, 0x00);
  h.out8(0x0188, 0xFF);
  EXPECT_EQ(h.in8(0x018A), 0x01);
  EXPECT_EQ(h.in8(0xA460), 0x41);
}

TEST(Pc98Hardware, TimeNeverRunsBack) {
  uint64_t clock = 0;
  Pc98Hardware h(clock);
  h.advance_to(5000);
  h.advance_to(10);
  EXPECT_EQ(h.now(), 5000u);
  start_timer_b(h);
  EXPECT_EQ(h.next_event(), 5000 + kTimerB200);
}

// The interrupts a machine delivers from now on, serving each as a driver does.
std::vector<std::pair<uint64_t, uint8_t>> next_interrupts(Pc98Hardware& h, int n) {
  std::vector<std::pair<uint64_t, uint8_t>> seen;
  for (int i = 0; i < n; ++i) {
    const uint64_t t = h.next_event();
    h.advance_to(t);
    const std::optional<uint8_t> v = h.take_interrupt();
    if (!v) break;
    seen.emplace_back(t, *v);
    if (*v == 0x14) {
      serve_timer_b(h);
    } else {
      h.out8(0x0000, kEoi);
    }
  }
  return seen;
}

TEST(Pc98Hardware, StateCarriesAcrossASave) {
  uint64_t clock = 0;
  Pc98Hardware h(clock);
  h.out8(0x0002, 0x7E);
  start_timer_b(h);
  h.out8(0x0077, 0x34);
  h.out8(0x0071, 0x00);
  h.out8(0x0071, 0x00);  // 65536 clocks
  h.advance_to(kTimerB200 / 2);
  h.out8(0x018C, 0x00);  // a byte of ADPCM memory
  h.out8(0x018E, 0x60);
  h.out8(0x018C, 0x08);
  h.out8(0x018E, 0x77);
  uint64_t copy_clock = 0;
  Pc98Hardware copy(copy_clock);
  copy.restore(h.save());
  EXPECT_EQ(copy.now(), h.now());
  EXPECT_EQ(copy.chip().synth().adpcm_memory().bytes()[0], 0x77);
  const auto expected = next_interrupts(h, 6);
  ASSERT_EQ(expected.size(), 6u);
  EXPECT_EQ(expected[0], std::make_pair(kTimerB200, uint8_t{0x14}));
  EXPECT_EQ(expected[1], std::make_pair(clocks_at_pit_tick(1 + 65536), uint8_t{0x08}));
  EXPECT_EQ(expected[2], std::make_pair(2 * kTimerB200, uint8_t{0x14}));
  EXPECT_EQ(next_interrupts(copy, 6), expected);
}

}  // namespace
}  // namespace tavik::test
