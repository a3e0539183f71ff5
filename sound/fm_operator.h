// One FM operator: a 20-bit phase accumulator, an envelope generator with a private
// counter, and the log-sine/exponential output stage.
#pragma once

#include <algorithm>
#include <cstdint>

#include "sound/chip_state.h"
#include "sound/fm_tables.h"

namespace tavik::sound {

enum class EgState : uint8_t { kAttack, kDecay, kSustain, kRelease, kOff };

struct FmOperator {
  // Registers.
  uint8_t dt = 0, mul = 0, tl = 0, ks = 0, ar = 0, dr = 0, sr = 0, sl = 0, rr = 0;
  // The key code that detune and rate scaling use; updated on frequency commits.
  uint8_t kc = 0;

  uint32_t phase = 0;  // 20 bits
  uint32_t inc = 0;    // per-sample phase increment

  int env = 1023;  // attenuation, 0 (loudest) to 1023
  // What the output stage adds to the log-sine: 4 x env + 32 x TL, kept with both.
  unsigned attenuation = 4 * 1023;
  EgState state = EgState::kOff;
  uint16_t counter = 0;                        // the envelope's own step counter, reset at key-on
  uint8_t shift = 0, row = 0, multiplier = 0;  // derived from the current rate
  bool keyed = false;
  bool pending_key_on = false;  // set by a key-on write, served on the next envelope tick

  int last = 0;  // the last output, -8168..8168

  // Recomputes the rate of the current state from its register and the key code.
  void update_rate();
  void set_tl(uint8_t value) {
    tl = value;
    attenuation = 4u * static_cast<unsigned>(env) + 32u * tl;
  }
  // One envelope step; acts only when the counter's low `shift` bits are all ones.
  void eg_step() {
    const unsigned mask = (1u << shift) - 1;
    if ((counter & mask) == mask) eg_act();
    ++counter;
  }
  // Sets the increment from a frequency, using the stored key code for detune.
  void set_frequency(unsigned fnum, unsigned block);
  // The output for this sample with modulation `mod`; stored as `last`.
  int output(int mod) {
    const FmTables& t = kFmTables;
    const unsigned s = t.sine[(static_cast<int>(phase >> 10) + (mod >> 1)) & 1023];
    const unsigned level = (s & ~unsigned{FmTables::kNegative}) + attenuation;
    const int v = t.power[std::min(level, FmTables::kSilentLevel)];
    last = (s & FmTables::kNegative) ? -v : v;
    return last;
  }

  // Key-on at an envelope tick (the pending flag was set): restarts the attack from the
  // current attenuation when not keyed already.
  void start();
  // Key-off: immediate release.
  void release();

  void save(StateWriter& w) const;
  void restore(StateReader& r);

 private:
  // The envelope step's action at the counter's current value.
  void eg_act();
};

}  // namespace tavik::sound
