// NARU.COM / SARI.COM songs (row 53), played from the taviksp buffer.
#include <gtest/gtest.h>

#include "tests/builders/cmd.h"
#include "tests/support/expect.h"
#include "tests/support/world.h"

namespace tavik::test {
namespace {

// The transfer measures the song against the buffer (992 bytes from "1000").
TEST(NaruSong, BufferMustHoldTheSong) {
  for (size_t size : {size_t{992}, size_t{993}}) {
    SCOPED_TRACE(size);
    World w{taviksp_buffer("1000"), "naru"};
    const RunResult r = w.play("song.nar", naru_song(size, 4));
    const std::string head = banner() + found_lines("NARU.COM") + buffer_line() + "\n";
    if (size == 992) {
      EXPECT_EQ(r.code, 0);
      EXPECT_EQ(r.out, head + transfer_line("song.nar", 992));
    } else {
      EXPECT_EQ(r.code, 4);
      EXPECT_EQ(r.out, head + too_small_line(993));
      EXPECT_TRUE(calls_on(w.machine, 0x70).empty());
    }
  }
}

}  // namespace
}  // namespace tavik::test
