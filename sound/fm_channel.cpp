#include "sound/fm_channel.h"

namespace tavik::sound {

void FmChannel::compute(int& l, int& r) {
  const int p1 = op[0].last, p2 = op[1].last, p3 = op[2].last, p4 = op[3].last;
  const int fb_mod = feedback ? (s1_two_ago + p1) >> (9 - feedback) : 0;
  s1_two_ago = p1;
  const int o1 = op[0].output(fb_mod);
  const int m = memory;
  int o2, o3, o4;
  // The delays follow the pipelining of the real chips: p = last sample's output,
  // o = this sample's, m = the memory; each halved term is floored on its own.
  switch (algorithm) {
    case 0:  // S1 -> S2 -> S3 -> S4
      o2 = op[1].output(o1);
      op[2].output(p2);
      o4 = op[3].output(p3);
      l = r = o4 >> 1;
      break;
    case 1:  // (S1 + S2) -> S3 -> S4
      o2 = op[1].output(0);
      op[2].output(m);
      o4 = op[3].output(p3);
      l = r = o4 >> 1;
      memory = (o1 + o2) & ~1;
      break;
    case 2:  // (S1 + (S2 -> S3)) -> S4
      op[1].output(0);
      op[2].output(p2);
      o4 = op[3].output(p1 + p3);
      l = r = o4 >> 1;
      break;
    case 3:  // ((S1 -> S2) + S3) -> S4
      op[1].output(o1);
      op[2].output(0);
      o4 = op[3].output(p3 + m);
      l = r = o4 >> 1;
      memory = p2;
      break;
    case 4:  // (S1 -> S2) + (S3 -> S4)
      o2 = op[1].output(p1);
      o3 = op[2].output(0);
      op[3].output(o3);
      l = (p4 >> 1) + (p2 >> 1);
      r = (p4 >> 1) + (o2 >> 1);
      break;
    case 5:  // S1 -> S2, S1 -> S3, S1 -> S4
    case 6:  // (S1 -> S2) + S3 + S4
      o2 = op[1].output(p1);
      op[2].output(algorithm == 5 ? p1 : 0);
      op[3].output(algorithm == 5 ? p1 : 0);
      l = (p4 >> 1) + (p2 >> 1) + (m >> 1);
      r = (p4 >> 1) + (o2 >> 1) + (p3 >> 1);
      memory = p3 & ~1;
      break;
    default:  // 7: S1 + S2 + S3 + S4
      o2 = op[1].output(0);
      o3 = op[2].output(0);
      o4 = op[3].output(0);
      l = (o1 >> 1) + (o4 >> 1) + (m >> 1);
      r = (o1 >> 1) + (o4 >> 1) + ((o2 + o3) >> 1);
      memory = (o2 + o3) & ~1;
      break;
  }
}

bool FmChannel::silent() const {
  if (s1_two_ago != 0 || memory != 0) return false;
  for (const FmOperator& o : op)
    if (o.state != EgState::kOff || o.last != 0) return false;
  return true;
}

}  // namespace tavik::sound
