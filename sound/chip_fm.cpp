/*
 * Turns register writes into operator settings and runs all six channels one output sample at a
 * time. write() stores values, renews the frequencies that depend on them and marks cached phase
 * increments stale; the sound is made in sample(), which looks at the keys, moves the shared
 * envelope clock and LFO, advances the operators that are not at rest and then has compute()
 * combine each channel's outputs. The order matters, because the outputs are read from the phases
 * and levels just advanced. Key bits stored by write() take effect at the next sample.
 */
#include "sound/chip_fm.h"

#include <algorithm>

#include "sound/chip_state.h"
#include "sound/fm_tables.h"
#include "sound/mixer.h"

namespace tavik::sound {

namespace {

// Address bits 3-2 of an operator register select S1, S3, S2, S4 in that order.
constexpr std::array<int, 4> kSlotOfOffset = {0, 2, 1, 3};
// A8h, A9h, AAh (and ACh-AEh) hold channel 3's frequencies of S3, S1, S2.
constexpr std::array<int, 3> kSpecialSlot = {2, 0, 1};
constexpr int kChannel3 = 2;
constexpr unsigned kPhaseMask = 0xFFFFF;
constexpr unsigned kDetunedMask = 0x1FFFF;

// One operator's output for phase `phase` with modulation `mod` at attenuation `level`
// (log units before the log-sine), -8168..8168.
int op_output(uint32_t phase, int mod, unsigned level) {
  const FmTables& t = kFmTables;
  // The top 10 of the phase's 20 bits pick the table entry, and the mask wraps negative sums.
  // Modulation counts in half entries, so 2048 shifts the wave by one full cycle of 1024.
  const unsigned s = t.sine[(static_cast<int>(phase >> 10) + (mod >> 1)) & 1023];
  // The values are logarithms, so adding the attenuation scales the amplitude. The sign flag has
  // to come off first, or it would count as attenuation.
  const unsigned total = (s & ~unsigned{FmTables::kNegative}) + level;
  const int v = t.power[std::min(total, FmTables::kSilentLevel)];
  return (s & FmTables::kNegative) ? -v : v;
}

}  // namespace

void ChipFm::refresh_frequency(int c) {
  Channel& ch = channels_[c];
  for (int slot = 0; slot < 4; ++slot) {
    Operator& o = ch.op[slot];
    // In special mode S1-S3 follow their own frequencies, while S4 keeps the channel's.
    if (c == kChannel3 && special() && slot < 3) {
      o.fnum = special_fnum_[slot];
      o.block = special_block_[slot];
    } else {
      o.fnum = ch.fnum;
      o.block = ch.block;
    }
    // The key code feeds both the envelope's key scaling and the detune lookup in increment(), so
    // it has to be renewed with the frequency.
    o.eg.kc = static_cast<uint8_t>(fm_key_code(o.fnum, o.block));
  }
  stale(ch);
}

uint8_t ChipFm::keyed_slots(int c) const {
  uint8_t slots = 0;
  for (int s = 0; s < 4; ++s)
    if (channels_[c].op[s].key) slots |= static_cast<uint8_t>(1 << s);
  return slots;
}

void ChipFm::save(StateWriter& w) const {
  for (const Channel& ch : channels_) {
    for (const Operator& o : ch.op) {
      o.eg.save(w);
      w.u32(o.phase);
      for (uint8_t v : {o.dt, o.mul, o.tl}) w.u8(v);
      w.flag(o.am_on);
      w.flag(o.key);
      w.u16(o.fnum);
      w.u8(o.block);
    }
    w.u16(ch.fnum);
    for (uint8_t v : {ch.block, ch.feedback, ch.algorithm, ch.ams, ch.pms}) w.u8(v);
    w.flag(ch.left);
    w.flag(ch.right);
    for (int v : ch.s1_history) w.i32(v);
  }
  for (uint8_t v : {latch_[0], latch_[1], special_latch_}) w.u8(v);
  for (int i = 0; i < 3; ++i) {
    w.u16(special_fnum_[i]);
    w.u8(special_block_[i]);
  }
  w.u8(mode_);
  w.u8(channels_on_);
  lfo_.save(w);
  csm_.save(w);
  clock_.save(w);
}

void ChipFm::restore(StateReader& r) {
  for (Channel& ch : channels_) {
    for (Operator& o : ch.op) {
      o.eg.restore(r);
      o.phase = StateReader::below(r.u32(), kPhaseMask + 1, "an operator's phase");
      o.dt = StateReader::below(r.u8(), 8, "a detune");
      o.mul = StateReader::below(r.u8(), 16, "a multiple");
      o.tl = StateReader::below(r.u8(), 128, "a total level");
      o.am_on = r.flag();
      o.key = r.flag();
      o.fnum = StateReader::below(r.u16(), 2048, "an F-number");
      o.block = StateReader::below(r.u8(), 8, "a block");
      // The increment is not part of the saved state; marked stale, it is computed from the
      // restored registers by the first sample that needs it.
      o.increment_pm = kStale;
    }
    ch.fnum = StateReader::below(r.u16(), 2048, "an F-number");
    ch.block = StateReader::below(r.u8(), 8, "a block");
    ch.feedback = StateReader::below(r.u8(), 8, "a feedback");
    ch.algorithm = StateReader::below(r.u8(), 8, "an algorithm");
    ch.ams = StateReader::below(r.u8(), 4, "an AM depth");
    ch.pms = StateReader::below(r.u8(), 8, "a PM depth");
    ch.left = r.flag();
    ch.right = r.flag();
    for (int& v : ch.s1_history) v = StateReader::within(r.i32(), -8168, 8168, "an output");
  }
  for (uint8_t* v : {&latch_[0], &latch_[1], &special_latch_})
    *v = StateReader::below(r.u8(), 64, "a frequency latch");
  for (int i = 0; i < 3; ++i) {
    special_fnum_[i] = StateReader::below(r.u16(), 2048, "an F-number");
    special_block_[i] = StateReader::below(r.u8(), 8, "a block");
  }
  mode_ = r.u8() & Csm::kModeMask;
  channels_on_ = r.u8();
  lfo_.restore(r);
  csm_.restore(r);
  clock_.restore(r);
}

void ChipFm::write(unsigned address, uint8_t value) {
  switch (address) {
    case 0x22:
      lfo_.write(value);
      return;
    case 0x24:
    case 0x25:
      csm_.write(address, value);
      return;
    case 0x27:
      csm_.write(address, value);
      mode_ = value & Csm::kModeMask;
      // A new mode changes which registers S1-S3 of channel 3 follow, so their frequencies are
      // chosen again.
      refresh_frequency(kChannel3);
      return;
    case 0x28: {
      const unsigned sel = value & 7;
      if (sel == 3 || sel == 7) return;
      // Selections 0-2 are channels 0-2 and 4-6 are channels 3-5: 6 gives 3 + 2 = 5.
      Channel& ch = channels_[(sel & 4) ? 3 + (sel & 3) : sel];
      // Bits 4-7 are S1-S4 in plain order, unlike the operator registers. The bits are only
      // stored, so an off and on between two samples leaves no edge for apply_key() to see.
      for (int slot = 0; slot < 4; ++slot) ch.op[slot].key = value & (0x10 << slot);
      return;
    }
    case 0x29:
      channels_on_ = value;
      return;
    default:
      break;
  }
  const unsigned bank = address >> 8, reg = address & 0xFF;
  if (reg < 0x30 || reg > 0xB6) return;
  const unsigned sel = reg & 3;
  // This also keeps the indices below in range: kSpecialSlot has three entries, and bank * 3 + sel
  // must stay under 6.
  if (sel == 3) return;
  if (reg >= 0xA8 && reg <= 0xAE) {
    if (bank != 0) return;  // the per-operator frequencies are channel 3's only
    if (reg >= 0xAC) {
      // One latch serves all three slots and takes effect only with a low byte's write, so the
      // high byte has to come first.
      special_latch_ = value & 0x3F;
      return;
    }
    const int slot = kSpecialSlot[sel];
    special_fnum_[slot] = static_cast<uint16_t>(((special_latch_ & 7) << 8) | value);
    special_block_[slot] = (special_latch_ >> 3) & 7;
    refresh_frequency(kChannel3);
    return;
  }
  const int c = static_cast<int>(bank * 3 + sel);
  Channel& ch = channels_[c];
  if (reg < 0xA0) {
    // Register 34h has offset 1, which is slot 2 (S3).
    Operator& o = ch.op[kSlotOfOffset[(reg >> 2) & 3]];
    ChipEnvelope& eg = o.eg;
    switch (reg & 0xF0) {
      case 0x30:
        o.dt = (value >> 4) & 7;
        o.mul = value & 15;
        o.increment_pm = kStale;
        break;
      case 0x40:
        o.tl = value & 0x7F;
        break;
      case 0x50:
        eg.ks = value >> 6;
        eg.ar = value & 31;
        break;
      case 0x60:
        o.am_on = value & 0x80;
        eg.dr = value & 31;
        break;
      case 0x70:
        eg.sr = value & 31;
        break;
      case 0x80:
        eg.sl = value >> 4;
        eg.rr = value & 15;
        break;
      default:
        eg.ssg = value & 15;  // 90h-9Eh
        break;
    }
    return;
  }
  switch (reg & 0xFC) {
    case 0xA0:
      // With 22h latched, writing 69h gives F-number 269h and block 4. The latch is shared by the
      // bank's three channels, so a high byte written for another channel in between would be used
      // instead.
      ch.fnum = static_cast<uint16_t>(((latch_[bank] & 7) << 8) | value);
      ch.block = (latch_[bank] >> 3) & 7;
      refresh_frequency(c);
      break;
    case 0xA4:
      latch_[bank] = value & 0x3F;
      break;
    case 0xB0:
      ch.feedback = (value >> 3) & 7;
      ch.algorithm = value & 7;
      break;
    case 0xB4:
      ch.left = value & 0x80;
      ch.right = value & 0x40;
      ch.ams = (value >> 4) & 3;
      ch.pms = value & 7;
      // Cached increments are keyed by the LFO value alone, so a change of depth would go
      // unnoticed without this.
      stale(ch);
      break;
    default:
      break;
  }
}

uint32_t ChipFm::increment(const Operator& o, unsigned pms, int pm) {
  const uint32_t base = lfo_modulated_base(o.fnum, o.block, lfo_pm_offset(o.fnum, pms, pm));
  int d = kFmDetune[o.dt & 3][o.eg.kc];
  if (o.dt & 4) d = -d;
  // The sum wraps at 17 bits: a negative detune that takes it to -1 gives 1FFFFh, a very high
  // frequency, and does not stop at 0.
  const uint32_t detuned = (base + static_cast<uint32_t>(d)) & kDetunedMask;
  // The multiple is doubled so that mul 0 can mean one half: mul 0 gives detuned * 1 >> 1, mul 3
  // gives detuned * 6 >> 1.
  return (detuned * (o.mul ? 2u * o.mul : 1u)) >> 1;
}

int ChipFm::compute(Channel& ch, unsigned am) {
  if (ch.op[0].eg.quiet() && ch.op[1].eg.quiet() && ch.op[2].eg.quiet() && ch.op[3].eg.quiet()) {
    // Every operator is past the quiet cut: all outputs are 0.
    ch.s1_history[0] = ch.s1_history[1];
    // The feedback history moves on as if S1 had put out 0, so outputs from before the silence do
    // not linger in it.
    ch.s1_history[1] = 0;
    return 0;
  }
  int out[4];
  const unsigned tremolo = lfo_am_term(static_cast<int>(am), ch.ams);
  auto level = [&](const Operator& o) { return o.eg.attenuation(o.am_on ? tremolo : 0, o.tl); };
  auto run = [&](int slot, int mod) {
    const Operator& o = ch.op[slot];
    out[slot] = o.eg.quiet() ? 0 : op_output(o.phase, mod, level(o));
    return out[slot];
  };
  // Both past outputs are read before the shift below. At feedback 7, two outputs of 8000 give
  // 16000 >> 2 = 4000, which moves the sine by 2000 entries, nearly two cycles; at feedback 1 they
  // give only 62.
  const int fb = ch.feedback ? (ch.s1_history[0] + ch.s1_history[1]) >> (9 - ch.feedback) : 0;
  const int o1 = run(0, fb);
  ch.s1_history[0] = ch.s1_history[1];
  ch.s1_history[1] = o1;
  // The connections of each algorithm, every operator hearing its modulators' outputs of
  // the same sample; the carriers are halved term by term.
  switch (ch.algorithm) {
    case 0:  // S1 -> S2 -> S3 -> S4
      return run(3, run(2, run(1, o1))) >> 1;
    case 1:  // (S1 + S2) -> S3 -> S4
      return run(3, run(2, o1 + run(1, 0))) >> 1;
    case 2:  // (S1 + (S2 -> S3)) -> S4
      return run(3, o1 + run(2, run(1, 0))) >> 1;
    case 3:  // ((S1 -> S2) + S3) -> S4
      return run(3, run(1, o1) + run(2, 0)) >> 1;
    case 4:  // (S1 -> S2) + (S3 -> S4)
      return (run(1, o1) >> 1) + (run(3, run(2, 0)) >> 1);
    case 5:  // S1 -> S2, S1 -> S3, S1 -> S4
      return (run(1, o1) >> 1) + (run(2, o1) >> 1) + (run(3, o1) >> 1);
    case 6:  // (S1 -> S2) + S3 + S4
      return (run(1, o1) >> 1) + (run(2, 0) >> 1) + (run(3, 0) >> 1);
    default:  // S1 + S2 + S3 + S4
      return (o1 >> 1) + (run(1, 0) >> 1) + (run(2, 0) >> 1) + (run(3, 0) >> 1);
  }
}

void ChipFm::sample(int& l, int& r) {
  // 1. Key state: the 28h bits, with the composite-sine pulse on channel 3.
  const bool pulse = csm_.pulse();
  // The combined key goes to apply_key() at every sample, so once the pulse is gone, operators
  // that 28h does not hold get their key-off edge.
  for (int c = 0; c < 6; ++c)
    for (Operator& o : channels_[c].op)
      if (o.eg.apply_key(o.key || (pulse && c == kChannel3))) o.phase = 0;
  // 2-3. The envelope clock and the LFO.
  const bool tick = clock_.advance();
  // Clock and LFO move once per sample, outside the operator loop, so that all operators see the
  // same tick and the same LFO values.
  lfo_.step();
  // 4. Per operator: the shape check, the tick, the phase.
  const int pm = lfo_.pm();
  for (Channel& ch : channels_) {
    const int ch_pm = ch.pms != 0 ? pm : 0;  // the LFO off holds pm at 0
    for (Operator& o : ch.op) {
      if (o.eg.resting()) continue;
      // A shape that turns back to attack here is stepped as an attack by this same sample's tick.
      if (o.eg.ssg_check()) o.phase = 0;
      if (tick) o.eg.tick(clock_.ticks());
      // The increment is computed again only when the vibrato value moves or a write marked it
      // stale. kStale must stay a value that ch_pm never takes.
      if (o.increment_pm != ch_pm) {
        o.increment = increment(o, ch.pms, ch_pm);
        o.increment_pm = static_cast<int8_t>(ch_pm);
      }
      o.phase = (o.phase + o.increment) & kPhaseMask;
    }
  }
  // 5. The outputs.
  const auto am = static_cast<unsigned>(lfo_.am());
  const int channels = (channels_on_ & kSixChannels) ? 6 : 3;
  l = r = 0;
  for (int c = 0; c < 6; ++c) {
    // Computed ahead of the FM4-6 gate, so that channels switched off still keep their feedback
    // history moving.
    const int v = compute(channels_[c], am);
    if (c >= channels) continue;
    if (channels_[c].left) l += v;
    if (channels_[c].right) r += v;
  }
  // Four carriers of up to 8168, each halved, reach 16336 in one channel, so three such channels
  // on one side make 49008, past 16 bits.
  l = clamp16(l);
  r = clamp16(r);
}

void ChipFm::render(int* l, int* r, size_t n) {
  for (size_t i = 0; i < n; ++i) sample(l[i], r[i]);
}

}  // namespace tavik::sound
