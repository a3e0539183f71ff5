// NARU.COM / SARI.COM songs through the built programs.
#include <gtest/gtest.h>

#include "tests/builders/cmd.h"
#include "tests/support/box_expect.h"

namespace tavik::test {
namespace {

TEST(NaruPlay, NaruSongWithSariResident) {
  Tools t;
  ASSERT_EQ(t.taviksp({"65520"}).code, 0);
  ASSERT_EQ(t.box({"load", "sari"}).code, 0);
  const auto song = naru_song(3000, 2);
  t.write_file("song.nar", song);
  const ProcessResult r = t.tavik({"song.nar"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, banner() + data_line("NARU.COM") + resident_line("SARI.COM") + buffer_line() +
                       "\n" + transfer_line("song.nar", 3000));
  const auto calls = box_calls_on(t, 0x70);
  ASSERT_EQ(box_ah_of(calls), (std::vector<int>{0x02, 0x06, 0x07, 0x00, 0x01}));
  // The first call, AH=02h, is left out because its SI is not part of the check; the four after it
  // must pass SI=0.
  for (size_t i = 1; i < calls.size(); ++i) EXPECT_EQ(box_reg(calls[i], "in", "si"), 0) << i;
  EXPECT_EQ(box_dump(t, "sari"), song);
}

}  // namespace
}  // namespace tavik::test
