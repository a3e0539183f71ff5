// NARU.COM / SARI.COM songs (row 53), played from the taviksp buffer.
#include <gtest/gtest.h>

#include "tests/builders/cmd.h"
#include "tests/support/expect.h"
#include "tests/support/world.h"

namespace tavik::test {
namespace {

// Either driver plays the data; the data line names NARU.COM, the resident line the one
// found. DX:SI carry the buffer through all four calls.
TEST(NaruSong, PlaysWithNaruOrSari) {
  struct Case {
    const char* standin;
    const char* shown;
  };
  for (const Case& c : {Case{"naru", "NARU.COM"}, Case{"sari", "SARI.COM"}}) {
    SCOPED_TRACE(c.standin);
    World w;
    ASSERT_EQ(w.taviksp({"65520"}).code, 0);
    w.load(c.standin);
    const auto song = naru_song(2000, 3);
    w.write_file("song.nar", song);
    const RunResult r = w.tavik({"song.nar"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, banner() + data_line("NARU.COM") + resident_line(c.shown) + buffer_line() +
                         "\n" + transfer_line("song.nar", 2000));

    const auto calls = calls_on(w.machine, 0x70);
    ASSERT_EQ(ah_of(calls), (std::vector<int>{0x02, 0x06, 0x07, 0x00, 0x01}));
    const uint16_t buffer_seg = calls_on(w.machine, 0x78).at(0).out.ds;
    for (size_t i = 1; i < calls.size(); ++i) {
      EXPECT_EQ(calls[i].in.dx, buffer_seg) << i;
      EXPECT_EQ(calls[i].in.si, 0) << i;
      EXPECT_EQ(calls[i].in.al(), 0) << i;
    }
    const ResidentRecord& rec = w.record(c.standin);
    EXPECT_EQ(rec.state, "playing");
    EXPECT_EQ(rec.song, song);
  }
}

// The transfer measures the song against the buffer (992 bytes from "1000").
TEST(NaruSong, BufferMustHoldTheSong) {
  for (size_t size : {size_t{992}, size_t{993}}) {
    SCOPED_TRACE(size);
    World w;
    ASSERT_EQ(w.taviksp({"1000"}).code, 0);
    w.load("naru");
    w.write_file("song.nar", naru_song(size, 4));
    const RunResult r = w.tavik({"song.nar"});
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
