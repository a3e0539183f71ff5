// The output mix: the units' contributions are added stage by stage (FM, SSG, rhythm,
// ADPCM-B), each stage clamped to 16 bits before the next is added.
#pragma once

#include <algorithm>
#include <cstdint>

namespace tavik::sound {

inline int clamp16(int v) {
  return std::clamp(v, -32768, 32767);
}

struct StereoMix {
  int l = 0, r = 0;
  void add_stage(int sl, int sr) {
    l = clamp16(l + sl);
    r = clamp16(r + sr);
  }
};

}  // namespace tavik::sound
