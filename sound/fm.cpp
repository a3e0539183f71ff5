#include "sound/fm.h"

#include <algorithm>

#include "sound/fm_tables.h"
#include "sound/mixer.h"

namespace tavik::sound {

namespace {

// Address bits 3-2 of an operator register select S1, S3, S2, S4 in that order.
constexpr std::array<int, 4> kSlotOfOffset = {0, 2, 1, 3};
// A8h, A9h, AAh (and ACh-AEh) hold channel 3's frequencies of S3, S1, S2.
constexpr std::array<int, 3> kSpecialSlot = {2, 0, 1};
constexpr int kChannel3 = 2;

}  // namespace

void Fm::refresh_increment(int c, int slot) {
  FmChannel& ch = channels_[c];
  if (c == kChannel3 && special() && slot < 3)
    ch.op[slot].set_frequency(special_fnum_[slot], special_block_[slot]);
  else
    ch.op[slot].set_frequency(ch.fnum, ch.block);
}

void Fm::set_mode(unsigned mode) {
  if (mode == mode_) return;
  mode_ = mode;
  // Only S1 and S2 take a new key code at the switch; S3 keeps its own until its next
  // frequency write.
  FmChannel& ch = channels_[kChannel3];
  for (int slot = 0; slot < 2; ++slot) {
    FmOperator& o = ch.op[slot];
    o.kc = static_cast<uint8_t>(special() ? fm_key_code(special_fnum_[slot], special_block_[slot])
                                          : fm_key_code(ch.fnum, ch.block));
    o.update_rate();
  }
  refresh_channel(kChannel3);
}

void Fm::key(uint8_t value) {
  unsigned sel = value & 7;
  if (sel == 3 || sel == 7) return;
  FmChannel& ch = channels_[(sel & 4) ? 3 + (sel & 3) : sel];
  for (int slot = 0; slot < 4; ++slot) {
    FmOperator& o = ch.op[slot];
    if (value & (0x10 << slot)) {
      o.pending_key_on = true;
    } else {
      o.pending_key_on = false;
      o.release();
    }
  }
}

void Fm::write(unsigned address, uint8_t value) {
  if (address == 0x27) return set_mode(value >> 6);
  if (address == 0x28) return key(value);
  const unsigned reg = address & 0xFF;
  if (reg < 0x30 || reg > 0xB6) return;
  const unsigned sel = reg & 3;
  if (sel == 3) return;
  if (reg >= 0xA8 && reg <= 0xAE) {
    // Channel 3's special-mode frequencies, answered on either bank.
    if (reg >= 0xAC) {
      latch_ = value & 0x3F;
      return;
    }
    const int slot = kSpecialSlot[sel];
    special_fnum_[slot] = static_cast<uint16_t>(((latch_ & 7) << 8) | value);
    special_block_[slot] = (latch_ >> 3) & 7;
    if (special()) {
      FmOperator& o = channels_[kChannel3].op[slot];
      o.kc = static_cast<uint8_t>(fm_key_code(special_fnum_[slot], special_block_[slot]));
      o.update_rate();
      refresh_increment(kChannel3, slot);
    }
    return;
  }
  const int c = static_cast<int>((address >> 8) * 3 + sel);
  FmChannel& ch = channels_[c];
  if (reg < 0xA0) {
    const int slot = kSlotOfOffset[(reg >> 2) & 3];
    FmOperator& o = ch.op[slot];
    switch (reg & 0xF0) {
      case 0x30:
        o.dt = (value >> 4) & 7;
        o.mul = value & 15;
        refresh_increment(c, slot);
        break;
      case 0x40:
        o.set_tl(value & 0x7F);
        break;
      case 0x50:
        o.ks = value >> 6;
        o.ar = value & 31;
        if (o.state == EgState::kAttack) o.update_rate();
        break;
      case 0x60:
        o.dr = value & 31;
        if (o.state == EgState::kDecay) o.update_rate();
        break;
      case 0x70:
        o.sr = value & 31;
        if (o.state == EgState::kSustain) o.update_rate();
        break;
      case 0x80:
        o.sl = value >> 4;
        o.rr = value & 15;
        if (o.state == EgState::kRelease) o.update_rate();
        break;
      default:
        break;  // 90h-9Eh: the envelope-shape extension is not modelled
    }
    return;
  }
  switch (reg & 0xFC) {
    case 0xA0: {
      ch.fnum = static_cast<uint16_t>(((latch_ & 7) << 8) | value);
      ch.block = (latch_ >> 3) & 7;
      const auto kc = static_cast<uint8_t>(fm_key_code(ch.fnum, ch.block));
      // In special mode channel 3's commit reaches S4 only.
      const int first = (c == kChannel3 && special()) ? 3 : 0;
      for (int slot = first; slot < 4; ++slot) {
        ch.op[slot].kc = kc;
        ch.op[slot].update_rate();
      }
      refresh_channel(c);
      break;
    }
    case 0xA4:
      latch_ = value & 0x3F;
      break;
    case 0xB0:
      ch.feedback = (value >> 3) & 7;
      ch.algorithm = value & 7;
      break;
    case 0xB4:
      ch.left = value & 0x80;
      ch.right = value & 0x40;
      break;
    default:
      break;
  }
}

namespace {

// One channel's samples for its algorithm, added to the sums.
template <unsigned kAlgorithm>
void render_channel(FmChannel& channel, int* l, int* r, size_t n, unsigned phase) {
  // A copy of the channel for the block: the sums cannot alias it, so its state stays in
  // registers across the stores to them.
  FmChannel ch = channel;
  const int left = ch.left ? ~0 : 0, right = ch.right ? ~0 : 0;
  size_t next_tick = (3 - phase) % 3;
  for (size_t i = 0; i < n; ++i) {
    const bool tick = i == next_tick;
    if (tick) {
      next_tick += 3;
      for (FmOperator& o : ch.op)
        if (o.pending_key_on) {
          o.start();
          o.eg_step();
        }
    }
    // A channel that fell silent within the block is computed on: with every operator off
    // it makes zeros and keeps its outputs and memory at zero, and the phases it advances
    // are reset by the next key-on.
    int cl, cr;
    ch.template compute<kAlgorithm>(cl, cr);
    ch.advance();
    l[i] += cl & left;
    r[i] += cr & right;
    if (tick)
      for (FmOperator& o : ch.op) {
        if (o.pending_key_on)
          o.pending_key_on = false;
        else if (o.state != EgState::kOff)
          o.eg_step();  // an operator that is off has nothing to step until its key-on
      }
  }
  channel = ch;
}

using ChannelRenderer = void (*)(FmChannel&, int*, int*, size_t, unsigned);
constexpr std::array<ChannelRenderer, 8> kChannelRenderers = {
    render_channel<0>, render_channel<1>, render_channel<2>, render_channel<3>,
    render_channel<4>, render_channel<5>, render_channel<6>, render_channel<7>};

}  // namespace

void Fm::render(int* l, int* r, size_t n, unsigned phase) {
  std::fill(l, l + n, 0);
  std::fill(r, r + n, 0);
  // A silent channel stays so until a key-on, which is served on a tick.
  for (FmChannel& ch : channels_)
    if (!ch.silent() || ch.key_on_pending()) kChannelRenderers[ch.algorithm](ch, l, r, n, phase);
  for (size_t i = 0; i < n; ++i) {
    l[i] = clamp16(l[i]);
    r[i] = clamp16(r[i]);
  }
}

void Fm::save(StateWriter& w) const {
  for (const FmChannel& ch : channels_) ch.save(w);
  w.u8(latch_);
  for (int s = 0; s < 3; ++s) {
    w.u16(special_fnum_[s]);
    w.u8(special_block_[s]);
  }
  w.u8(static_cast<uint8_t>(mode_));
}

void Fm::restore(StateReader& r) {
  for (FmChannel& ch : channels_) ch.restore(r);
  latch_ = r.u8() & 0x3F;
  for (int s = 0; s < 3; ++s) {
    special_fnum_[s] = r.u16() & 0x7FF;
    special_block_[s] = r.u8() & 7;
  }
  mode_ = r.u8() & 3;
}

}  // namespace tavik::sound
