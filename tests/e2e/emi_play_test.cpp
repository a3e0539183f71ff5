// EMI.COM songs through the built programs.
#include <gtest/gtest.h>

#include "tests/builders/cmd.h"
#include "tests/support/box_expect.h"

namespace tavik::test {
namespace {

// Plays one song with taviksp and the driver resident and the tone files beside it, then checks
// the output, the INT 70h calls and the song bytes held.
TEST(EmiPlay, SongAndTonesThroughTheBuiltPlayer) {
  Tools t;
  ASSERT_EQ(t.taviksp({"65520"}).code, 0);
  ASSERT_EQ(t.box({"load", "emi"}).code, 0);
  const auto song = emi_song(4000, 1);
  t.write_file("song.emi", song);
  const size_t areas[] = {8192, 1024, 1024, 1024, 2302};
  // Each tone takes its size from areas by index, so areas needs at least as many entries as
  // emi_tones().
  for (size_t i = 0; i < emi_tones().size(); ++i)
    t.write_file(emi_tones()[i].name, emi_tone(areas[i], static_cast<uint8_t>(20 + i)));
  const ProcessResult r = t.tavik({"song.emi"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, banner() + found_lines("EMI.COM") + buffer_line() + "\n" +
                       transfer_line("song.emi", 4000));
  const auto calls = box_calls_on(t, 0x70);
  EXPECT_EQ(box_ah_of(calls), (std::vector<int>{0x05, 0x01, 0x00, 0x02, 0x05, 0x04}));
  EXPECT_EQ(box_dump(t, "emi"), song);
}

}  // namespace
}  // namespace tavik::test
