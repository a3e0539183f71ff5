// MUSIC.COM songs on INT 70h (row 21) and INT 60h (row 25).
#include <gtest/gtest.h>

#include "tests/builders/music_archives.h"
#include "tests/builders/play5_fmx.h"
#include "tests/support/world.h"
#include "tests/unit/music_test_util.h"

namespace tavik::test {
namespace {

using namespace music;

// Checks how the player gives up on MUSIC.COM songs: code 2 when the song's driver is not
// resident, code 9 when no work block can be had. No case gets as far as playing.
const std::string kMusic70 = "MUSIC.COM(INT70H)";
const std::string kMusic60 = "MUSIC.COM(INT60H)";

TEST(Music70Song, FailuresOfTheDriverAndTheWorkBlock) {
  {
    World w;
    const RunResult r = w.play("opening.mdb", tune_filler(100, 1));
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.out, banner() + missing_lines(kMusic70));
  }
  {
    World w{"music70"};
    // 700,000 bytes exceed the 655,360 of DOS conventional memory. The driver is looked for first,
    // so its found lines still precede the memory message.
    const RunResult r = w.play("huge.mdb", tune_filler(700000, 1));
    EXPECT_EQ(r.code, 9);
    EXPECT_EQ(r.out, banner() + found_lines(kMusic70) + no_memory_line());
    EXPECT_TRUE(driver_calls(w.machine).empty());
  }
}

TEST(Music60Song, DriverNotResident) {
  World w{"fmx"};  // on INT 60h, with another mark
  const RunResult r = w.play("song.dat", music60_song(300, 1));
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.out, banner() + missing_lines(kMusic60));
  EXPECT_TRUE(driver_calls(w.machine).empty());
}

}  // namespace
}  // namespace tavik::test
