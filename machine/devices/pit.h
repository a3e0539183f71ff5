// The PC-98's 8253 interval timer: three counters on ports 71h, 73h and 75h with the mode
// port at 77h, clocked at 2.4576 MHz. Counter 0's output is IRQ0; counters 1 (the beeper)
// and 2 (the serial port's baud rate) count and read back but drive nothing here.
//
// Modes 0 (interrupt on terminal count), 2 (rate generator), 3 (square wave) and 4
// (software strobe) count as on the chip; modes 1 and 5 wait for a rising gate, which the
// PC-98 never gives counter 0, so they load but do not count. For the interrupt line only
// the output's rising edges matter: in modes 2 and 3 the output is taken as high except
// for the instant at the end of each period, so each period gives one edge.
#pragma once

#include <array>
#include <cstdint>

namespace tavik {

inline constexpr uint64_t kPitClockHz = 2'457'600;

// Converting between the machine's master clocks and the counter's clock: 13 master
// clocks are exactly 4 counter clocks.
uint64_t pit_ticks_at(uint64_t clocks);      // the clock pulses that have come by `clocks`
uint64_t clocks_at_pit_tick(uint64_t tick);  // the first master clock of pulse `tick`

class Pit8253 {
 public:
  static constexpr uint64_t kNoEdge = ~uint64_t{0};

  struct Counter {
    uint8_t mode = 0;
    uint8_t access = 3;  // 1 low byte, 2 high byte, 3 low then high
    bool bcd = false;
    uint16_t count = 0;  // the count register as written (0 is the full modulus)
    uint8_t low_byte = 0;
    bool write_high_next = false;
    bool read_high_next = false;
    bool latched = false;
    uint16_t latch = 0;
    bool counting = false;
    bool out = true;
    bool reload_pending = false;   // a new count waits for the end of the period
    uint32_t period = 0;           // ticks of the running period (modes 2 and 3)
    uint64_t load_tick = 0;        // the pulse that loaded the count
    uint64_t next_edge = kNoEdge;  // the pulse at which OUT next rises
  };
  struct State {
    std::array<Counter, 3> counters{};
  };

  // `index` 0-2 are the counters' data ports, 3 the mode port. `now` is the machine time.
  uint8_t read(int index, uint64_t now);
  void write(int index, uint8_t value, uint64_t now);

  // Runs the counters up to `now`; true when counter 0's output rose on the way.
  bool advance_to(uint64_t now);
  bool out0() const { return state_.counters[0].out; }
  // The master clock of counter 0's next rising edge, or kNoEvent.
  uint64_t next_event() const;

  const State& state() const { return state_; }
  void restore(const State& s) { state_ = s; }

 private:
  void control(uint8_t value, uint64_t now);
  void load(Counter& c, uint64_t now);
  uint16_t value_at(const Counter& c, uint64_t tick) const;

  State state_;
};

}  // namespace tavik
