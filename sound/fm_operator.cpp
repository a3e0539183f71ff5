/*
 * Runs one operator's envelope and derives its phase increment. update_rate() turns the current
 * state's register and the key code into shift, row and multiplier, which the envelope step uses
 * to decide when and how far the level moves. Entering attack, decay, sustain or release therefore
 * has to be followed by update_rate(), or the old rate would carry on.
 */
#include "sound/fm_operator.h"

#include <algorithm>

#include "sound/fm_tables.h"

namespace tavik::sound {

void FmOperator::update_rate() {
  int r = 0;
  switch (state) {
    case EgState::kAttack:
      r = ar;
      break;
    case EgState::kDecay:
      r = dr;
      break;
    case EgState::kSustain:
      r = sr;
      break;
    case EgState::kRelease:
    case EgState::kOff:
      // The 4-bit release rate becomes an odd value from 1 to 31, so the zero-rate case below
      // cannot apply to it.
      r = 2 * rr + 1;
      break;
  }
  int rate = r == 0 ? 0 : std::min(63, 2 * r + (kc >> (3 - ks)));
  if (rate == 0) {
    shift = row = multiplier = 0;
    return;
  }
  // The two fastest attack rates are pushed past the table so that the first step
  // reaches full level.
  if (state == EgState::kAttack && rate >= 62) rate += 4;
  // Rate 44 gives shift 0, row 0 and multiplier 1; rate 60 gives s = -4, so row 4 and multiplier
  // 8.
  int s = 11 - (rate >> 2);
  if (s >= 0) {
    shift = static_cast<uint8_t>(s);
    row = rate & 3;
    multiplier = 1;
  } else {
    shift = 0;
    row = 4 + (rate & 3);
    multiplier = static_cast<uint8_t>(1 << (-s - 1));
  }
}

void FmOperator::eg_act() {
  int inc = kFmEgIncrement[row][(counter >> shift) & 7] * multiplier;
  switch (state) {
    case EgState::kAttack: {
      // The step is proportional to the attenuation still left: with inc 8, 1023 goes to 511, then
      // to 255.
      int n = env + ((-(env + 1) * inc) >> 4);
      if (n <= 0) {
        env = 0;
        state = EgState::kDecay;
        update_rate();
      } else {
        env = n;
      }
      break;
    }
    case EgState::kDecay:
      env += inc;
      // A sustain level of 15 means 31 x 32 = 992 rather than 480.
      if (env >= (sl == 15 ? 992 : 32 * sl)) {
        state = EgState::kSustain;
        update_rate();
      }
      break;
    case EgState::kSustain:
      env = std::min(1023, env + inc);
      break;
    case EgState::kRelease:
      env += inc;
      if (env >= 1023) {
        env = 1023;
        state = EgState::kOff;
      }
      break;
    case EgState::kOff:
      break;
  }
  attenuation = 4u * static_cast<unsigned>(env) + 32u * tl;
}

void FmOperator::set_frequency(unsigned fnum, unsigned block) {
  unsigned base = (fnum << block) >> 1;
  int d = kFmDetune[dt & 3][kc];
  if (dt & 4) d = -d;
  unsigned detuned = (base + static_cast<unsigned>(d)) & 0x1FFFF;
  // m2 is twice the multiple, so that MUL 0 can stand for one half; the final shift takes the
  // factor of 2 out again.
  unsigned m2 = mul ? 2u * mul : 1u;
  inc = (detuned * m2) >> 1;
}

void FmOperator::start() {
  if (keyed) return;
  keyed = true;
  state = EgState::kAttack;
  counter = 0;
  phase = 0;
  last = 0;
  update_rate();
}

void FmOperator::release() {
  if (!keyed) return;
  keyed = false;
  if (state != EgState::kOff) {
    state = EgState::kRelease;
    update_rate();
  }
}

void FmOperator::save(StateWriter& w) const {
  for (uint8_t v : {dt, mul, tl, ks, ar, dr, sr, sl, rr, kc, shift, row, multiplier}) w.u8(v);
  w.u32(phase);
  w.u32(inc);
  w.i32(env);
  w.u8(static_cast<uint8_t>(state));
  w.u16(counter);
  w.flag(keyed);
  w.flag(pending_key_on);
  w.i32(last);
}

void FmOperator::restore(StateReader& r) {
  for (uint8_t* v : {&dt, &mul, &tl, &ks, &ar, &dr, &sr, &sl, &rr, &kc, &shift, &row, &multiplier})
    *v = r.u8();
  // The registers as their bits allow, and the indices into the tables in range.
  dt &= 7;
  mul &= 15;
  tl &= 0x7F;
  ks &= 3;
  ar &= 31;
  dr &= 31;
  sr &= 31;
  sl &= 15;
  rr &= 15;
  StateReader::below(kc, kFmDetune[0].size(), "a key code");
  StateReader::below(shift, 12, "an envelope shift");
  StateReader::below(row, kFmEgIncrement.size(), "an envelope row");
  phase = StateReader::below(r.u32(), 1u << 20, "a phase");
  inc = r.u32();
  env = StateReader::within(r.i32(), 0, 1023, "an envelope level");
  // The attenuation itself is not saved, so this has to come after env is read.
  set_tl(tl);  // the attenuation follows the level and TL
  state = static_cast<EgState>(StateReader::below(r.u8(), 5, "an envelope state"));
  counter = r.u16();
  keyed = r.flag();
  pending_key_on = r.flag();
  last = StateReader::within(r.i32(), -8168, 8168, "an operator output");
}

}  // namespace tavik::sound
