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

  // Computes the operators for this sample and the channel's left and right values, by
  // its algorithm, which the caller's loop holds fixed.
  template <unsigned kAlgorithm>
  void compute(int& l, int& r);
  // Advances the four phases after the sample.
  void advance() {
    for (FmOperator& o : op) o.phase = (o.phase + o.inc) & 0xFFFFF;
  }
  // True when every output and memory is zero and every operator is off: computing the
  // channel would change nothing but the phases, which the next key-on resets anyway.
  bool silent() const;
  void save(StateWriter& w) const;
  void restore(StateReader& r);
  bool key_on_pending() const {
    return op[0].pending_key_on || op[1].pending_key_on || op[2].pending_key_on ||
           op[3].pending_key_on;
  }
};

template <unsigned kAlgorithm>
inline void FmChannel::compute(int& l, int& r) {
  const int p1 = op[0].last, p2 = op[1].last, p3 = op[2].last, p4 = op[3].last;
  const int fb_mod = feedback ? (s1_two_ago + p1) >> (9 - feedback) : 0;
  s1_two_ago = p1;
  const int o1 = op[0].output(fb_mod);
  const int m = memory;
  // The delays follow the pipelining of the real chips: p = last sample's output,
  // o = this sample's, m = the memory; each halved term is floored on its own.
  if constexpr (kAlgorithm == 0) {  // S1 -> S2 -> S3 -> S4
    op[1].output(o1);
    op[2].output(p2);
    l = r = op[3].output(p3) >> 1;
  } else if constexpr (kAlgorithm == 1) {  // (S1 + S2) -> S3 -> S4
    const int o2 = op[1].output(0);
    op[2].output(m);
    l = r = op[3].output(p3) >> 1;
    memory = (o1 + o2) & ~1;
  } else if constexpr (kAlgorithm == 2) {  // (S1 + (S2 -> S3)) -> S4
    op[1].output(0);
    op[2].output(p2);
    l = r = op[3].output(p1 + p3) >> 1;
  } else if constexpr (kAlgorithm == 3) {  // ((S1 -> S2) + S3) -> S4
    op[1].output(o1);
    op[2].output(0);
    l = r = op[3].output(p3 + m) >> 1;
    memory = p2;
  } else if constexpr (kAlgorithm == 4) {  // (S1 -> S2) + (S3 -> S4)
    const int o2 = op[1].output(p1);
    op[3].output(op[2].output(0));
    l = (p4 >> 1) + (p2 >> 1);
    r = (p4 >> 1) + (o2 >> 1);
  } else if constexpr (kAlgorithm == 5 || kAlgorithm == 6) {
    // 5: S1 -> S2, S1 -> S3, S1 -> S4; 6: (S1 -> S2) + S3 + S4
    const int o2 = op[1].output(p1);
    op[2].output(kAlgorithm == 5 ? p1 : 0);
    op[3].output(kAlgorithm == 5 ? p1 : 0);
    l = (p4 >> 1) + (p2 >> 1) + (m >> 1);
    r = (p4 >> 1) + (o2 >> 1) + (p3 >> 1);
    memory = p3 & ~1;
  } else {  // 7: S1 + S2 + S3 + S4
    const int o2 = op[1].output(0);
    const int o3 = op[2].output(0);
    const int o4 = op[3].output(0);
    l = (o1 >> 1) + (o4 >> 1) + (m >> 1);
    r = (o1 >> 1) + (o4 >> 1) + ((o2 + o3) >> 1);
    memory = (o2 + o3) & ~1;
  }
}

}  // namespace tavik::sound
