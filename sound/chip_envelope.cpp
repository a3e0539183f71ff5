/*
 * Moves an operator's raw attenuation, 0 at its loudest and 1023 when silent, through attack,
 * decay, sustain and release, and bends it into the SSG-type shapes. Key edges and shape turns
 * change the state and sometimes set the level outright; tick() makes the gradual steps. The
 * caller applies the key and the shape check before tick() in each sample, so that a new state is
 * already in force when the tick comes.
 */
#include "sound/chip_envelope.h"

#include <algorithm>
#include <array>

#include "sound/chip_state.h"

namespace tavik::sound {

namespace {

// The chip's increments by rate and the 3-bit index the tick counter gives. Rates 8-47
// repeat the four patterns of their low two bits; 48-59 scale four others by 1, 2 or 4.
constexpr std::array<std::array<uint8_t, 8>, 4> kSlowPatterns = {{
    {0, 1, 0, 1, 0, 1, 0, 1},
    {0, 1, 0, 1, 1, 1, 0, 1},
    {0, 1, 1, 1, 0, 1, 1, 1},
    {0, 1, 1, 1, 1, 1, 1, 1},
}};
constexpr std::array<std::array<uint8_t, 8>, 4> kFastPatterns = {{
    {1, 1, 1, 1, 1, 1, 1, 1},
    {1, 1, 1, 2, 1, 1, 1, 2},
    {1, 2, 1, 2, 1, 2, 1, 2},
    {1, 2, 2, 2, 1, 2, 2, 2},
}};
constexpr int kFastestIncrement = 8;  // rates 60-63
constexpr int kSsgSpeedUp = 4;        // the shapes run decay, sustain and release 4x

int increment(int rate, unsigned index) {
  if (rate < 2) return 0;
  if (rate < 6) return kSlowPatterns[0][index];
  if (rate < 8) return kSlowPatterns[2][index];
  if (rate < 48) return kSlowPatterns[rate & 3][index];
  // Rate 53 takes row 1 shifted by (53 - 48) >> 2 = 1, which gives 2, 2, 2, 4.
  if (rate < 60) return kFastPatterns[rate & 3][index] << ((rate - 48) >> 2);
  return kFastestIncrement;
}

}  // namespace

void ChipEgClock::save(StateWriter& w) const {
  w.u8(phase_);
  w.u32(ticks_);
}

void ChipEgClock::restore(StateReader& r) {
  phase_ = StateReader::below(r.u8(), kSamplesPerTick, "the envelope clock");
  ticks_ = r.u32();
}

void ChipEnvelope::save(StateWriter& w) const {
  for (uint8_t v : {ar, dr, sr, rr, sl, ks, ssg, kc}) w.u8(v);
  w.u16(static_cast<uint16_t>(env));
  w.u8(static_cast<uint8_t>(state));
  w.flag(inverted);
  w.flag(key);
}

void ChipEnvelope::restore(StateReader& r) {
  ar = StateReader::below(r.u8(), 32, "an attack rate");
  dr = StateReader::below(r.u8(), 32, "a decay rate");
  sr = StateReader::below(r.u8(), 32, "a sustain rate");
  rr = StateReader::below(r.u8(), 16, "a release rate");
  sl = StateReader::below(r.u8(), 16, "a sustain level");
  ks = StateReader::below(r.u8(), 4, "a key scale");
  ssg = StateReader::below(r.u8(), 16, "an envelope shape");
  kc = StateReader::below(r.u8(), 32, "a key code");
  env = StateReader::below(r.u16(), kMax + 1, "an envelope level");
  state = static_cast<ChipEgState>(StateReader::below(r.u8(), 4, "an envelope state"));
  inverted = r.flag();
  key = r.flag();
}

int ChipEnvelope::rate(ChipEgState s) const {
  int r = 0;
  switch (s) {
    case ChipEgState::kAttack:
      r = ar;
      break;
    case ChipEgState::kDecay:
      r = dr;
      break;
    case ChipEgState::kSustain:
      r = sr;
      break;
    case ChipEgState::kRelease:
      r = 2 * rr + 1;
      break;
  }
  // A register rate of 0 stays 0 whatever the key scaling, while release, as 2 * rr + 1, cannot be
  // 0. With ar 31, ks 3 and kc 31 the sum is 62 + 31 = 93, cut to 63.
  return r == 0 ? 0 : std::min(63, 2 * r + (kc >> (3 - ks)));
}

bool ChipEnvelope::key_edge(bool on) {
  key = on;
  if (on) {
    if (state == ChipEgState::kAttack) return false;
    state = ChipEgState::kAttack;
    inverted = ssg_on() && (ssg & kSsgInvert);
    if (rate(ChipEgState::kAttack) >= kInstantAttack) env = 0;
    return true;
  }
  if (state != ChipEgState::kRelease) {
    state = ChipEgState::kRelease;
    // The release starts from the level that was heard.
    if (inverted) {
      // Stores what heard() was returning, so clearing the flag causes no jump: a raw 100 becomes
      // 412.
      env = (kSsgHalf - env) & kMax;
      inverted = false;
    }
  }
  return false;
}

bool ChipEnvelope::ssg_turn() {
  bool restart_phase = false;
  if (ssg & kSsgHold) {
    inverted = ((ssg & kSsgInvert) != 0) != ((ssg & kSsgAlternate) != 0);
    // When inverted, a raw 512 is heard as 0, the loudest level; otherwise the shape holds at
    // silence.
    if (state != ChipEgState::kAttack) env = inverted ? kSsgHalf : kMax;
  } else {
    if (ssg & kSsgAlternate) inverted = !inverted;
    if (state == ChipEgState::kDecay || state == ChipEgState::kSustain) {
      state = ChipEgState::kAttack;
      if (rate(ChipEgState::kAttack) >= kInstantAttack) env = 0;
    }
    restart_phase = (ssg & kSsgAlternate) == 0;
  }
  if (state == ChipEgState::kRelease) env = kMax;
  return restart_phase;
}

void ChipEnvelope::tick(uint32_t ticks) {
  // Both checks come before the rate is taken, so this tick already runs at the new state's rate;
  // with sl 0 both changes can happen in one tick.
  if (state == ChipEgState::kAttack && env == 0) state = ChipEgState::kDecay;
  if (state == ChipEgState::kDecay && env >= sustain_level()) state = ChipEgState::kSustain;
  const int r = rate(state);
  const int sh = r >> 2;
  // Below shift 11, only ticks whose low 11 - sh bits are clear count: rate 20 gives sh 5, one
  // step in 64 ticks, and the pattern index is the three bits above those.
  if (sh < 11 && (ticks & ((1u << (11 - sh)) - 1)) != 0) return;
  const unsigned index = (sh <= 11 ? ticks >> (11 - sh) : ticks) & 7;
  const int inc = increment(r, index);
  if (state == ChipEgState::kAttack) {
    // The drop is proportional to the level: 1023 with increment 1 goes to 959. The shift rounds
    // down, so a non-zero increment always takes off at least 1 and the attack can reach 0.
    if (r < kInstantAttack) env = std::max(0, env + ((-(env + 1) * inc) >> 4));
    return;
  }
  int step = inc;
  // At 512 and above a shape's level stands still here, and ssg_check() decides what follows.
  if (ssg_on()) step = env < kSsgHalf ? kSsgSpeedUp * inc : 0;
  env = std::min(kMax, env + step);
}

}  // namespace tavik::sound
