// FPLAY.COM songs (row 56): the driver is told the file name as typed (lower-cased), reads
// the file itself and holds it; a bare song number then plays one of its songs.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/builders/play6.h"
#include "tests/unit/play6_test_util.h"

namespace tavik::test {
namespace {

using namespace p6;

constexpr uint8_t kFplay = 0x7F;

std::string changed_line() {
  return cyan("fplay.com のシーケンスデータを変更しました");
}

TEST(FplaySong, DriverIsToldTheNameAndHoldsTheFile) {
  struct Case {
    std::string arg;   // as typed
    std::string told;  // what the driver is told
    std::string host;  // where the file lies
  };
  const Case cases[] = {
      {"OPENING.SQ", "opening.sq", "OPENING.SQ"},
      {"Music\\Stage1.SQ", "music\\stage1.sq", "Music/Stage1.SQ"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arg);
    World w{"fplay"};
    std::filesystem::create_directories(w.dir() / "Music");
    const std::vector<uint8_t> song = fplay_song(700);
    w.write_file(c.host, song);
    const RunResult r = w.tavik({c.arg});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, banner() + found_lines("FPLAY.COM") + "\n" +
                         transfer_line(c.told, song.size()) + "\n" + changed_line());
    // Stopped by the transfer, then AH=09h with the name at DS:DX.
    expect_told_name(w.machine, kFplay, {0x0300, 0x0900}, c.told);
    const ResidentRecord& rec = w.record("fplay");
    EXPECT_EQ(rec.song, song);
    EXPECT_EQ(rec.file, c.told);
    // AH=09h only replaces what it holds; a song number starts it.
    EXPECT_EQ(rec.state, "stopped");
    ASSERT_EQ(w.tavik({"3"}).code, 0);
    EXPECT_EQ(w.record("fplay").state, "playing");
    EXPECT_EQ(w.record("fplay").song, song);
  }
}

TEST(FplaySong, DriverAbsent) {
  World w;
  const RunResult r = w.play("opening.sq", fplay_song());
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.out, banner() + missing_lines("FPLAY.COM"));
}

}  // namespace
}  // namespace tavik::test
