// Songs in the test driver's own timed form, whose length the tests choose: an intro of a
// number of the driver's ticks, then a loop (counted by the driver unless told not to), or
// an end after the intro.
#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <vector>

#include "tests/builders/pmd.h"

namespace tavik::test {

// The test driver's tick in samples at the chip's rate.
inline constexpr double kTestDriverTick = 896;

// A song of `intro` ticks, then a loop of `loop` ticks (0: the song ends after its intro),
// counted by the driver unless `uncounted`.
inline std::vector<uint8_t> form_song(uint16_t intro, uint16_t loop, bool uncounted = false) {
  std::vector<uint8_t> song = pmd_song(300, 7);
  const uint8_t form[] = {'T',
                          'L',
                          static_cast<uint8_t>(intro),
                          static_cast<uint8_t>(intro >> 8),
                          static_cast<uint8_t>(loop),
                          static_cast<uint8_t>(loop >> 8),
                          static_cast<uint8_t>(uncounted ? 1 : 0)};
  std::copy(std::begin(form), std::end(form), song.begin() + 0x20);
  return song;
}

}  // namespace tavik::test
