// MBMUS.COM songs (row 59): its mark at the entry point + 2 or + 3, the ".msb" name test,
// and the driver told the file name.
#include <gtest/gtest.h>

#include "tests/builders/play6.h"
#include "tests/unit/play6_test_util.h"

namespace tavik::test {
namespace {

using namespace p6;

constexpr uint8_t kMbmus = 0x68;

TEST(MbmusSong, DriverAbsentOrNameWithoutMsb) {
  {
    World w;
    const RunResult r = w.play("battle.msb", mbmus_song());
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.out, banner() + missing_lines("MBMUS.COM"));
  }
  World w{"mbmus"};
  const RunResult r = w.play("battle.ms", mbmus_song());
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, banner() + unsupported_line("battle.ms"));
  EXPECT_TRUE(calls_on(w.machine, kMbmus).empty());
}

}  // namespace
}  // namespace tavik::test
