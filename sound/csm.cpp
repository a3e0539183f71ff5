#include "sound/csm.h"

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
  if (remaining_ == 0) {
    overflow = true;
    remaining_ = static_cast<uint16_t>(period());  // the preset as it stands now
  }
  --remaining_;
  return overflow && csm_on();
}

void Csm::restore(const State& s) {
  high_ = s.high;
  low_ = s.low & 3;
  control_ = s.control;
  running_ = s.running;
  remaining_ = static_cast<uint16_t>(s.remaining % kTimerASteps);
}

}  // namespace tavik::sound
