// The PCM output on the synthesiser's side: the DAC's values as means over each chip
// sample, the board's linear attenuation, and silence once it holds 0.
#include <gtest/gtest.h>

#include <vector>

#include "sound/pcm_dac.h"

namespace tavik::sound {
namespace {

struct Out {
  std::vector<int> l, r;
};
Out render(PcmDac& dac, size_t n) {
  Out o{std::vector<int>(n), std::vector<int>(n)};
  dac.render(o.l.data(), o.r.data(), n);
  return o;
}

TEST(SoundPcmDac, MeansOverEachSampleAtFullScale) {
  PcmDac dac;
  dac.hold(0, 1000, -2000);
  dac.hold(144 * 2 + 36, 3000, 0);  // a quarter into sample 2
  dac.hold(144 * 4, -32768, 32767);
  const Out o = render(dac, 6);
  EXPECT_EQ(o.l, (std::vector<int>{1000, 1000, 2500, 3000, -32768, -32768}));
  EXPECT_EQ(o.r, (std::vector<int>{-2000, -2000, -500, 0, 32767, 32767}));
}

TEST(SoundPcmDac, AttenuationIsALinearFactor) {
  PcmDac dac;
  dac.hold(0, 15000, 15000);
  dac.set_attenuation(144, 5);
  dac.set_attenuation(288, 15);
  const Out o = render(dac, 3);
  EXPECT_EQ(o.l, (std::vector<int>{15000, 10000, 0}));
}

TEST(SoundPcmDac, HoldsUntilTheNextValueAndFallsSilent) {
  PcmDac dac;
  dac.hold(10, 500, 500);
  dac.hold(144 * 100, 0, 0);
  const Out o = render(dac, 200);
  EXPECT_EQ(o.l[50], 500);
  EXPECT_EQ(o.l[150], 0);
  EXPECT_TRUE(dac.silent());
  // A change stamped before the sample being made (late) applies from its start.
  dac.hold(144 * 10, 700, 700);
  EXPECT_EQ(render(dac, 1).l[0], 700);
}

}  // namespace
}  // namespace tavik::sound
