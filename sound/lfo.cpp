#include "sound/lfo.h"

#include <algorithm>

#include "sound/chip_state.h"

namespace tavik::sound {

namespace {

// The vibrato term by PMS (rows 0-5; 6 and 7 use row 5 shifted) and |pm| as a sum of the
// F-number's top seven bits divided by 4 (q), by 2 (h) and whole (f).
enum Term : uint8_t { k0, kQ, kH, kHQ, kF, kFQ, kFH };
constexpr std::array<std::array<Term, 8>, 6> kPmTerms = {{
    {k0, k0, k0, k0, k0, k0, k0, k0},
    {k0, k0, k0, k0, kQ, kQ, kQ, kQ},
    {k0, k0, k0, kQ, kQ, kQ, kH, kH},
    {k0, k0, kQ, kQ, kH, kH, kHQ, kHQ},
    {k0, k0, kQ, kH, kH, kH, kHQ, kF},
    {k0, k0, kH, kHQ, kF, kF, kFQ, kFH},
}};

}  // namespace

void Lfo::save(StateWriter& w) const {
  for (uint8_t v : {reg_, sub_, step_}) w.u8(v);
}

void Lfo::restore(StateReader& r) {
  reg_ = r.u8();
  sub_ = StateReader::below(r.u8(), 256, "the LFO's sub-counter");
  step_ = StateReader::below(r.u8(), kSteps, "the LFO's step");
}

void Lfo::write(uint8_t value) {
  reg_ = value;
  // Switching it off stops and rewinds it at once; it starts again from step 0.
  if (!enabled()) sub_ = step_ = 0;
}

void Lfo::step() {
  if (!enabled()) {
    sub_ = step_ = 0;
    return;
  }
  if (sub_ >= kSamplesPerStep[reg_ & 7] + 1) {
    sub_ = kRestartSub;
    step_ = static_cast<uint8_t>((step_ + 1) % kSteps);
  } else {
    ++sub_;
  }
}

int Lfo::pm() const {
  int m = (step_ >> 2) & 7;
  if (step_ & 0x20) m = 7 - m;
  return (step_ & 0x40) ? -m : m;
}

int Lfo::am() const {
  if (!enabled()) return kAmWhileOff;
  return (step_ & 0x40) ? (step_ & 63) : 63 - (step_ & 63);
}

int lfo_pm_offset(unsigned fnum, unsigned pms, int pm) {
  pms &= 7;
  if (pms == 0 || pm == 0) return 0;
  const unsigned f = (fnum >> 4) & 0x7F, h = f >> 1, q = f >> 2;
  unsigned t = 0;
  switch (kPmTerms[std::min(pms, 5u)][static_cast<unsigned>(pm < 0 ? -pm : pm) & 7]) {
    case k0:
      break;
    case kQ:
      t = q;
      break;
    case kH:
      t = h;
      break;
    case kHQ:
      t = h + q;
      break;
    case kF:
      t = f;
      break;
    case kFQ:
      t = f + q;
      break;
    case kFH:
      t = f + h;
      break;
  }
  const int delta = static_cast<int>((t << (pms > 5 ? pms - 5 : 0)) >> 2);
  return pm < 0 ? -delta : delta;
}

uint32_t lfo_modulated_base(unsigned fnum, unsigned block, int offset) {
  const unsigned doubled = static_cast<unsigned>(static_cast<int>(2 * fnum) + offset) & 0xFFF;
  return (doubled << (block & 7)) >> 2;
}

}  // namespace tavik::sound
