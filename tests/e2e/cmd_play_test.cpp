// CMD.COM songs through the built programs.
#include <gtest/gtest.h>

#include "tests/builders/cmd.h"
#include "tests/support/box_expect.h"

namespace tavik::test {
namespace {

// Plays song 2 of a three-song bank through the built player, then checks its output, the order of
// its INT 60h calls and the bytes the resident holds.
TEST(CmdPlay, BankSongThroughTheBuiltPlayer) {
  Tools t;
  ASSERT_EQ(t.box({"load", "cmd"}).code, 0);
  // The three sizes differ, so 6000 in the output and blocks[1] in the dump show that song numbers
  // count from one.
  const std::vector<std::vector<uint8_t>> blocks = {cmd_song(9000, 1), cmd_song(6000, 2),
                                                    cmd_song(3000, 3)};
  t.write_file("songs.kzd", kzd_bank(blocks));
  const ProcessResult r = t.tavik({"songs.kzd", "2"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, banner() + archive_line() + found_lines("CMD.COM") +
                       "\n" + transfer_line("songs.kzd", 6000));
  EXPECT_EQ(box_ah_of(box_calls_on(t, 0x60)), (std::vector<int>{0x00, 0x02, 0x01}));
  EXPECT_EQ(box_dump(t, "cmd"), blocks[1]);
}

}  // namespace
}  // namespace tavik::test
