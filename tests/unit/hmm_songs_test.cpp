// HMM.COM songs (row 32), copied into the driver's own song buffer.
#include <gtest/gtest.h>

#include "tests/builders/ms_nax.h"
#include "tests/builders/music_data.h"
#include "tests/unit/fmp3_test_util.h"

namespace tavik::test::fmp3 {
namespace {

const std::string kHmm = "HMM.COM";

// A song larger than the memory that holds HMM's buffer is cut there: the copy does not
// run over what follows.
TEST(HmmSong, CopyStaysInsideTheDriversBlock) {
  const auto song = hmm_song(3000, 2);
  World w{{"hmm", {{"buffer", "1024"}}}};
  const FarPtr buffer(w.record("hmm").buffer_segment, 0);
  const auto beyond = w.machine.mem.read_vector(buffer + 1024, 16);  // the next control block
  const RunResult r = w.play("x.hmm", song);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, banner() + found_lines(kHmm) + "\n" + transfer_line("x.hmm", 1024));
  EXPECT_EQ(w.machine.mem.read_vector(buffer + 1024, 16), beyond);
  EXPECT_EQ(w.record("hmm").song, std::vector<uint8_t>(song.begin(), song.begin() + 1024));
  EXPECT_EQ(w.tavik({"/s"}).code, 0);  // the machine is in order
}

TEST(HmmSong, NotTakenOrNotResident) {
  auto no_mark = hmm_song(400, 3);
  no_mark[no_mark.size() - 3] = 0xFD;
  struct Case {
    const char* what;
    std::string name;
    std::vector<uint8_t> song;
    bool driver;
    int code;
    std::string out;
  };
  const Case cases[] = {
      {"no 01h FEh", "x.hmm", no_mark, true, 1, unsupported_line("x.hmm")},
      {"too short for the test", "y.hmm", {0x01, 0xFE}, true, 1, unsupported_line("y.hmm")},
      {"not named .hmm", "x.hm", hmm_song(400, 4), true, 1, unsupported_line("x.hm")},
      {"driver absent", "x.hmm", hmm_song(400, 5), false, 2, missing_lines(kHmm)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    World w;
    if (c.driver) w.load("hmm");
    const RunResult r = w.play(c.name, c.song);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.out, banner() + c.out);
  }
}

}  // namespace
}  // namespace tavik::test::fmp3
