#include "machine/devices/pit.h"

#include "machine/devices/pc98_bus.h"

namespace tavik {

namespace {

constexpr uint64_t kGroupClocks = 13;  // master clocks ...
constexpr uint64_t kGroupTicks = 4;    // ... per this many counter clocks
static_assert(kMasterClockHz * kGroupTicks == kPitClockHz * kGroupClocks);

uint32_t modulus(const Pit8253::Counter& c) {
  return c.bcd ? 10000 : 65536;
}

// The count in use: 0 stands for the whole modulus, and a BCD count is decimal.
uint32_t initial_count(const Pit8253::Counter& c) {
  uint32_t n = c.count;
  if (c.bcd) n = (n >> 12 & 0xF) * 1000 + (n >> 8 & 0xF) * 100 + (n >> 4 & 0xF) * 10 + (n & 0xF);
  return n == 0 ? modulus(c) : n;
}

uint16_t to_register(const Pit8253::Counter& c, uint32_t v) {
  v %= modulus(c);
  if (!c.bcd) return static_cast<uint16_t>(v);
  return static_cast<uint16_t>((v / 1000) << 12 | (v / 100 % 10) << 8 | (v / 10 % 10) << 4 |
                               (v % 10));
}

}  // namespace

uint64_t pit_ticks_at(uint64_t clocks) {
  return clocks / kGroupClocks * kGroupTicks + clocks % kGroupClocks * kGroupTicks / kGroupClocks;
}

uint64_t clocks_at_pit_tick(uint64_t tick) {
  return tick / kGroupTicks * kGroupClocks +
         (tick % kGroupTicks * kGroupClocks + kGroupTicks - 1) / kGroupTicks;
}

void Pit8253::control(uint8_t value, uint64_t now) {
  const int select = value >> 6;
  if (select == 3) return;  // the read-back command of later chips; the 8253 ignores it
  Counter& c = state_.counters[select];
  const uint8_t access = (value >> 4) & 3;
  if (access == 0) {  // latch the count; a second latch before it is read changes nothing
    if (!c.latched) {
      c.latch = value_at(c, pit_ticks_at(now));
      c.latched = true;
    }
    return;
  }
  uint8_t mode = (value >> 1) & 7;
  if (mode >= 6) mode -= 4;  // 6 and 7 are 2 and 3
  c = Counter{};
  c.mode = mode;
  c.access = access;
  c.bcd = (value & 1) != 0;
  c.out = mode != 0;  // mode 0's output is low until the count runs out
}

void Pit8253::load(Counter& c, uint64_t now) {
  // The count is loaded at the next clock pulse and counts from there.
  const uint64_t tick = pit_ticks_at(now) + 1;
  const uint32_t n = initial_count(c);
  switch (c.mode) {
    case 0:
      c.out = false;
      c.counting = true;
      c.load_tick = tick;
      c.next_edge = tick + n;
      return;
    case 4:
      c.counting = true;
      c.load_tick = tick;
      c.next_edge = tick + n + 1;  // low for one clock when it runs out, then high again
      return;
    case 2:
    case 3:
      if (c.counting) {
        c.reload_pending = true;
        return;
      }
      c.counting = true;
      c.load_tick = tick;
      c.period = n;
      c.next_edge = tick + n;
      return;
    default:  // 1 and 5: waiting for a gate trigger that never comes
      c.counting = false;
      c.next_edge = kNoEdge;
      return;
  }
}

void Pit8253::write(int index, uint8_t value, uint64_t now) {
  if (index == 3) {
    control(value, now);
    return;
  }
  Counter& c = state_.counters[index & 3];
  switch (c.access) {
    case 1:
      c.count = value;
      break;
    case 2:
      c.count = static_cast<uint16_t>(value << 8);
      break;
    default:
      if (!c.write_high_next) {
        c.low_byte = value;
        c.write_high_next = true;
        // In mode 0 the first byte stops the count until the second arrives.
        if (c.mode == 0) {
          c.counting = false;
          c.out = false;
          c.next_edge = kNoEdge;
        }
        return;
      }
      c.write_high_next = false;
      c.count = static_cast<uint16_t>(c.low_byte | value << 8);
  }
  load(c, now);
}

uint8_t Pit8253::read(int index, uint64_t now) {
  if (index == 3) return 0xFF;  // the mode port is write-only
  Counter& c = state_.counters[index & 3];
  const uint16_t v = c.latched ? c.latch : value_at(c, pit_ticks_at(now));
  bool high = c.access == 2;
  bool done = true;
  if (c.access == 3) {
    high = c.read_high_next;
    c.read_high_next = !c.read_high_next;
    done = high;
  }
  if (done) c.latched = false;
  return static_cast<uint8_t>(high ? v >> 8 : v);
}

uint16_t Pit8253::value_at(const Counter& c, uint64_t tick) const {
  if (!c.counting || tick < c.load_tick) return c.count;
  const uint32_t n = initial_count(c);
  switch (c.mode) {
    case 2:
    case 3: {
      // The period's position: 0 at its first pulse. advance_to keeps next_edge ahead.
      const uint64_t left = c.next_edge > tick ? c.next_edge - tick : 1;
      const uint32_t k = left >= c.period ? 0 : static_cast<uint32_t>(c.period - left);
      if (c.mode == 2) return to_register(c, c.period - k);
      // Mode 3 counts down by two, twice per period.
      const uint32_t half = (c.period + 1) / 2;
      return to_register(c, c.period - 2 * (k % half));
    }
    default: {
      // Modes 0 and 4 go on counting down past zero, round the modulus.
      const uint64_t elapsed = (tick - c.load_tick) % modulus(c);
      return to_register(c, n + modulus(c) - static_cast<uint32_t>(elapsed));
    }
  }
}

bool Pit8253::advance_to(uint64_t now) {
  const uint64_t tick = pit_ticks_at(now);
  bool rose0 = false;
  for (size_t i = 0; i < state_.counters.size(); ++i) {
    Counter& c = state_.counters[i];
    if (!c.counting || c.next_edge == kNoEdge || c.next_edge > tick) continue;
    if (i == 0) rose0 = true;
    c.out = true;
    if (c.mode != 2 && c.mode != 3) {  // one-shot modes rise once
      c.next_edge = kNoEdge;
      continue;
    }
    if (c.reload_pending) {
      c.period = initial_count(c);
      c.reload_pending = false;
    }
    c.next_edge += c.period;
    if (c.next_edge <= tick) c.next_edge += ((tick - c.next_edge) / c.period + 1) * c.period;
  }
  return rose0;
}

uint64_t Pit8253::next_event() const {
  const Counter& c = state_.counters[0];
  if (!c.counting || c.next_edge == kNoEdge) return kNoEvent;
  return clocks_at_pit_tick(c.next_edge);
}

}  // namespace tavik
