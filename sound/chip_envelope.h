// The FM operator's envelope as the chip runs it: one free-running counter for all
// operators, key edges seen once per sample, rates taken from the registers at every
// sample, and the SSG-type envelope shapes (90h-9Eh) that repeat, alternate and hold the
// envelope in its upper half.
#pragma once

#include <cstdint>

namespace tavik::sound {

class StateWriter;
class StateReader;

// The chip's envelope clock: a tick every third sample (samples 2, 5, 8, ... from reset),
// with a tick counter that goes up just before each tick.
class ChipEgClock {
 public:
  static constexpr unsigned kSamplesPerTick = 3;

  // Moves on by one sample; true when this sample is a tick.
  bool advance() {
    if (++phase_ < kSamplesPerTick) return false;
    phase_ = 0;
    ++ticks_;
    return true;
  }
  uint32_t ticks() const { return ticks_; }

  void save(StateWriter& w) const;
  void restore(StateReader& r);

 private:
  // Samples since the last tick, counted so that the first tick falls on sample 2.
  uint8_t phase_ = 0;
  uint32_t ticks_ = 0;
};

enum class ChipEgState : uint8_t { kAttack, kDecay, kSustain, kRelease };

struct ChipEnvelope {
  static constexpr int kMax = 1023;        // silent
  static constexpr int kSsgHalf = 512;     // the shapes run below this, at four times the rate
  static constexpr int kQuietAbove = 896;  // an operator above this raw level outputs 0
  static constexpr int kInstantAttack = 62;
  // 90h-9Eh bits.
  static constexpr uint8_t kSsgEnable = 0x08, kSsgInvert = 0x04, kSsgAlternate = 0x02,
                           kSsgHold = 0x01;

  // Registers: AR, DR, SR 0-31, RR and SL 0-15, KS 0-3, the SSG-type shape (90h bits 3-0)
  // and the key code (0-31) of the operator's frequency.
  uint8_t ar = 0, dr = 0, sr = 0, rr = 0, sl = 0, ks = 0, ssg = 0, kc = 0;

  int env = kMax;
  ChipEgState state = ChipEgState::kRelease;  // released at the top is the resting state
  bool inverted = false;                      // the shape is being heard upside down
  bool key = false;                           // the key state seen at the last sample

  // The effective rate (0-63) of a state from the registers as they stand.
  int rate(ChipEgState s) const;
  // Applies this sample's key state (the 28h bit OR the timer pulse); true when the
  // operator's phase must restart (a key-on edge).
  bool apply_key(bool on) { return on != key && key_edge(on); }
  // The shapes' check at every sample, before the tick; true when the phase must restart.
  bool ssg_check() {
    if (!ssg_on()) {
      inverted = false;
      return false;
    }
    return env >= kSsgHalf && ssg_turn();
  }
  // One envelope step at tick `ticks` of the chip's clock.
  void tick(uint32_t ticks);

  // The attenuation as heard, after the shape's inversion.
  int heard() const { return inverted ? (kSsgHalf - env) & kMax : env; }
  bool quiet() const { return env > kQuietAbove; }
  // Released to silence with its key off and no shape: nothing changes until a key-on,
  // which also restarts the phase, so the operator's steps can be left out.
  bool resting() const {
    return state == ChipEgState::kRelease && env == kMax && !key && !ssg_on();
  }

  void save(StateWriter& w) const;
  void restore(StateReader& r);
  // The output stage's attenuation in log units (1/256 octave), before the log-sine:
  // 4 x (heard level + tremolo + 8 x TL), capped at the silent level.
  unsigned attenuation(unsigned am, unsigned tl) const {
    const unsigned level = static_cast<unsigned>(heard()) + am + 8 * tl;
    return 4 * (level < kMax ? level : unsigned{kMax});
  }

 private:
  bool key_edge(bool on);
  // What a shape does when the envelope is in its upper half.
  bool ssg_turn();
  bool ssg_on() const { return (ssg & kSsgEnable) != 0; }
  int sustain_level() const { return sl == 15 ? 992 : 32 * sl; }
};

}  // namespace tavik::sound
