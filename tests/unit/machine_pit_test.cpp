// The 8253: its clock against the machine's, the periods and edges of the modes drivers
// use, reading the counts, and new counts that wait for the end of a period.
#include <gtest/gtest.h>

#include "machine/devices/pc98_bus.h"
#include "machine/devices/pit.h"

namespace tavik::test {
namespace {

constexpr int kCounter0 = 0, kModePort = 3;

// Programs counter 0: a control word, then the count low byte first.
void program(Pit8253& p, uint8_t control, uint16_t count, uint64_t now) {
  p.write(kModePort, control, now);
  p.write(kCounter0, static_cast<uint8_t>(count), now);
  p.write(kCounter0, static_cast<uint8_t>(count >> 8), now);
}

uint16_t read_count(Pit8253& p, uint64_t now) {
  const uint8_t lo = p.read(kCounter0, now);
  return static_cast<uint16_t>(lo | p.read(kCounter0, now) << 8);
}

// The ticks at which counter 0's output rises, up to `ticks`, found by following
// next_event as the core's HLT does.
std::vector<uint64_t> edges_until(Pit8253& p, uint64_t ticks) {
  std::vector<uint64_t> out;
  for (uint64_t t = p.next_event(); t != kNoEvent && pit_ticks_at(t) <= ticks; t = p.next_event()) {
    EXPECT_FALSE(p.advance_to(t - 1));
    EXPECT_TRUE(p.advance_to(t));
    out.push_back(pit_ticks_at(t));
  }
  return out;
}

TEST(Pit, ClockAgainstMasterClocks) {
  // 13 master clocks of 7.9872 MHz are 4 clocks of 2.4576 MHz.
  const std::pair<uint64_t, uint64_t> ticks_at[] = {
      {0, 0}, {3, 0}, {4, 1}, {12, 3}, {13, 4}, {26, 8}, {kMasterClockHz, kPitClockHz}};
  for (auto [clocks, ticks] : ticks_at) EXPECT_EQ(pit_ticks_at(clocks), ticks) << clocks;
  const std::pair<uint64_t, uint64_t> clocks_at[] = {
      {0, 0}, {1, 4}, {2, 7}, {3, 10}, {4, 13}, {kPitClockHz, kMasterClockHz}};
  for (auto [tick, clocks] : clocks_at) EXPECT_EQ(clocks_at_pit_tick(tick), clocks) << tick;
  for (uint64_t n = 1; n < 200; ++n) {
    EXPECT_EQ(pit_ticks_at(clocks_at_pit_tick(n)), n);
    EXPECT_EQ(pit_ticks_at(clocks_at_pit_tick(n) - 1), n - 1);
  }
}

TEST(Pit, PeriodicModesRiseOncePerPeriod) {
  // A 100 us period (246 clocks): the count is loaded at the pulse after the write, so the
  // edges come at ticks 1 + 246k.
  for (uint8_t control : {0x34, 0x36}) {  // mode 2 and mode 3, low then high byte
    SCOPED_TRACE(control);
    Pit8253 p;
    program(p, control, 246, 0);
    EXPECT_TRUE(p.out0());
    EXPECT_EQ(p.next_event(), 803u);  // tick 247 = 802.75 master clocks
    const std::vector<uint64_t> first = edges_until(p, 1000);
    EXPECT_EQ(first, (std::vector<uint64_t>{247, 493, 739, 985}));
    // One simulated second, in one step and then edge by edge: 9990 periods fit.
    Pit8253 q;
    program(q, control, 246, 0);
    EXPECT_EQ(edges_until(q, kPitClockHz).size(), 9990u);
    Pit8253 r;
    program(r, control, 246, 0);
    EXPECT_TRUE(r.advance_to(kMasterClockHz));
    EXPECT_EQ(r.next_event(), clocks_at_pit_tick(1 + 246 * 9991));
  }
}

TEST(Pit, NewCountTakesEffectAtTheNextReload) {
  Pit8253 p;
  program(p, 0x34, 100, 0);  // edges at 101, 201, ...
  p.advance_to(clocks_at_pit_tick(150));
  p.write(kCounter0, 50, clocks_at_pit_tick(150));
  p.write(kCounter0, 0, clocks_at_pit_tick(150));
  EXPECT_EQ(edges_until(p, 360), (std::vector<uint64_t>{201, 251, 301, 351}));
}

TEST(Pit, OneShotModes) {
  // Mode 0: low from the control word, high when the count runs out, and it stays high.
  Pit8253 p;
  p.write(kModePort, 0x30, 0);
  EXPECT_FALSE(p.out0());
  program(p, 0x30, 100, 0);
  EXPECT_EQ(edges_until(p, 100000), (std::vector<uint64_t>{101}));
  EXPECT_TRUE(p.out0());
  EXPECT_EQ(p.next_event(), kNoEvent);
  // A new count re-arms it; its first byte already stops the count and drops the output.
  const uint64_t at = clocks_at_pit_tick(500);
  p.advance_to(at);
  p.write(kCounter0, 10, at);
  EXPECT_FALSE(p.out0());
  EXPECT_EQ(p.next_event(), kNoEvent);
  p.write(kCounter0, 0, at);
  EXPECT_EQ(edges_until(p, 100000), (std::vector<uint64_t>{511}));

  // Mode 4: a strobe one clock after the count runs out, once.
  Pit8253 s;
  program(s, 0x38, 10, 0);
  EXPECT_TRUE(s.out0());
  EXPECT_EQ(edges_until(s, 100000), (std::vector<uint64_t>{12}));

  // Modes 1 and 5 wait for a gate the PC-98 never raises on counter 0.
  for (uint8_t control : {0x32, 0x3A}) {
    Pit8253 g;
    program(g, control, 10, 0);
    EXPECT_EQ(g.next_event(), kNoEvent);
    EXPECT_FALSE(g.advance_to(kMasterClockHz));
    EXPECT_TRUE(g.out0());
  }
}

TEST(Pit, ReadingTheCount) {
  const uint64_t tick11 = clocks_at_pit_tick(11);  // ten pulses after the load at tick 1
  struct Case {
    uint8_t control;
    uint16_t count;
    uint16_t at_tick11;
  };
  const Case cases[] = {
      {0x30, 1000, 990},       // mode 0 counts down
      {0x34, 1000, 990},       // mode 2
      {0x36, 1000, 980},       // mode 3 counts down by two
      {0x35, 0x1000, 0x0990},  // mode 2 in BCD: 1000 decimal
      {0x30, 5, 0xFFFB},       // mode 0 goes on past zero
      {0x31, 5, 0x9995},       // ... round 10000 in BCD
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.control);
    Pit8253 p;
    program(p, c.control, c.count, 0);
    p.advance_to(tick11);
    EXPECT_EQ(read_count(p, tick11), c.at_tick11);
  }
  // A latched count holds while the counter runs on, until both bytes are read.
  Pit8253 p;
  program(p, 0x34, 1000, 0);
  p.advance_to(tick11);
  p.write(kModePort, 0x00, tick11);
  const uint64_t later = clocks_at_pit_tick(300);
  p.advance_to(later);
  p.write(kModePort, 0x00, later);  // a second latch before the read changes nothing
  EXPECT_EQ(read_count(p, later), 990);
  EXPECT_EQ(read_count(p, later), 1000 - 299);
  // One-byte access: the low byte alone, or the high byte alone.
  Pit8253 lo;
  lo.write(kModePort, 0x14, 0);
  lo.write(kCounter0, 200, 0);
  lo.advance_to(tick11);
  EXPECT_EQ(lo.read(kCounter0, tick11), 190);
  EXPECT_EQ(edges_until(lo, 500), (std::vector<uint64_t>{201, 401}));
  Pit8253 hi;
  hi.write(kModePort, 0x24, 0);
  hi.write(kCounter0, 0x02, 0);  // 512
  EXPECT_EQ(edges_until(hi, 600), (std::vector<uint64_t>{513}));
}

TEST(Pit, ControlWordStopsTheCounter) {
  Pit8253 p;
  program(p, 0x34, 100, 0);
  p.write(kModePort, 0x34, 10);
  EXPECT_EQ(p.next_event(), kNoEvent);
  EXPECT_FALSE(p.advance_to(kMasterClockHz));
  p.write(kModePort, 0xF4, kMasterClockHz);  // no counter 3 on the 8253: ignored
  EXPECT_EQ(p.next_event(), kNoEvent);
  // Counter 1 and 2 count on their own ports and leave counter 0 alone.
  p.write(kModePort, 0x74, kMasterClockHz);
  p.write(1, 100, kMasterClockHz);
  p.write(1, 0, kMasterClockHz);
  EXPECT_EQ(p.next_event(), kNoEvent);
  const uint64_t t = kMasterClockHz + clocks_at_pit_tick(20);
  p.advance_to(t);
  EXPECT_EQ(p.read(1, t), 81);  // loaded at the pulse after the write, 19 pulses ago
}

}  // namespace
}  // namespace tavik::test
