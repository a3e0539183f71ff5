// One FM channel: four operators S1-S4 wired by one of eight algorithms, S1's
// self-feedback, and the one-value algorithm memory that delays some connections.
#pragma once

#include <array>
#include <cstdint>

#include "sound/fm_operator.h"

namespace tavik::sound {

struct FmChannel {
  std::array<FmOperator, 4> op;  // S1, S2, S3, S4
  uint16_t fnum = 0;
  uint8_t block = 0;
  uint8_t feedback = 0, algorithm = 0;
  bool left = true, right = true;
  int s1_two_ago = 0;  // S1's output two samples back, for feedback
  int memory = 0;      // the algorithm memory

  // Computes the operators for this sample and the channel's left and right values.
  void compute(int& l, int& r);
  // Advances the four phases after the sample.
  void advance() {
    for (FmOperator& o : op) o.phase = (o.phase + o.inc) & 0xFFFFF;
  }
  // True when every output and memory is zero and every operator is off: computing the
  // channel would change nothing but the phases, which the next key-on resets anyway.
  bool silent() const;
};

}  // namespace tavik::sound
