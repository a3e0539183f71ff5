/*
 * Finds channels that can be skipped, since leftover outputs and memory feed later samples.
 */
#include "sound/fm_channel.h"

namespace tavik::sound {

bool FmChannel::silent() const {
  if (s1_two_ago != 0 || memory != 0) return false;
  for (const FmOperator& o : op)
    if (o.state != EgState::kOff || o.last != 0) return false;
  return true;
}

}  // namespace tavik::sound
