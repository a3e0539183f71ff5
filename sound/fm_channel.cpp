/*
 * Decides when a channel has nothing left to compute and carries its state through save and
 * restore, which must keep the same field order.
 */
#include "sound/fm_channel.h"

namespace tavik::sound {

// A pending key-on is not looked at here, so a caller that skips silent channels has to check
// key_on_pending() too.
bool FmChannel::silent() const {
  if (s1_two_ago != 0 || memory != 0) return false;
  for (const FmOperator& o : op)
    if (o.state != EgState::kOff || o.last != 0) return false;
  return true;
}

void FmChannel::save(StateWriter& w) const {
  for (const FmOperator& o : op) o.save(w);
  w.u16(fnum);
  for (uint8_t v : {block, feedback, algorithm}) w.u8(v);
  w.flag(left);
  w.flag(right);
  w.i32(s1_two_ago);
  w.i32(memory);
}

void FmChannel::restore(StateReader& r) {
  for (FmOperator& o : op) o.restore(r);
  fnum = r.u16() & 0x7FF;
  block = r.u8() & 7;
  feedback = r.u8() & 7;
  algorithm = r.u8() & 7;
  left = r.flag();
  right = r.flag();
  s1_two_ago = StateReader::within(r.i32(), -8168, 8168, "an operator output");
  // The memory can hold the sum of two operator outputs, hence twice their range.
  memory = StateReader::within(r.i32(), -2 * 8168, 2 * 8168, "the algorithm memory");
}

}  // namespace tavik::sound
