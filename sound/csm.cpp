/*
 * Counts timer A down one step per pulse() call, while preset writes are only stored and reach the
 * count at the next start or overflow.
 */
#include "sound/csm.h"

#include "sound/chip_state.h"

namespace tavik::sound {

void Csm::write(unsigned reg, uint8_t value) {
  switch (reg) {
    case 0x24:
      high_ = value;
      break;
    case 0x25:
      low_ = value & 3;
      break;
    case 0x27:
      if (!(value & kLoadA)) {
        running_ = false;
      } else if (!(control_ & kLoadA) || !running_) {
        running_ = true;
        remaining_ = static_cast<uint16_t>(period());
      }
      control_ = value;
      break;
    default:
      break;
  }
}

bool Csm::pulse() {
  if (!running_) return false;
  bool overflow = false;
  // The period is at least 1, so the decrement below cannot wrap; a preset of 1023 gives period 1.
  if (remaining_ == 0) {
    overflow = true;
    remaining_ = static_cast<uint16_t>(period());  // the preset as it stands now
  }
  --remaining_;
  return overflow && csm_on();
}

void Csm::save(StateWriter& w) const {
  for (uint8_t v : {high_, low_, control_}) w.u8(v);
  w.flag(running_);
  w.u16(remaining_);
}

void Csm::restore(StateReader& r) {
  high_ = r.u8();
  low_ = StateReader::below(r.u8(), 4, "timer A's low bits");
  control_ = r.u8();
  running_ = r.flag();
  remaining_ = StateReader::below(r.u16(), kTimerASteps, "timer A's count");
}

}  // namespace tavik::sound
