// MUSIC.COM songs on INT 70h (row 21) and INT 60h (row 25).
#include <gtest/gtest.h>

#include "tests/builders/music_archives.h"
#include "tests/builders/play5_fmx.h"
#include "tests/support/world.h"
#include "tests/unit/music_test_util.h"

namespace tavik::test {
namespace {

using namespace music;

const std::string kMusic70 = "MUSIC.COM(INT70H)";
const std::string kMusic60 = "MUSIC.COM(INT60H)";

TEST(Music70Song, HandedOverInAWorkBlock) {
  World w;
  w.load("music70");
  const auto song = tune_filler(2500, 1);
  w.write_file("opening.mdb", song);
  const RunResult r = w.tavik({"opening.mdb"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, banner() + found_lines(kMusic70) + "\n" + transfer_line("opening.mdb", 2500));
  EXPECT_EQ(driver_calls(w.machine), (std::vector<DriverCall>{{0x70, 0x0100}, {0x70, 0x0A00}}));
  const ResidentRecord& rec = w.record("music70");
  EXPECT_EQ(rec.state, "playing");
  EXPECT_EQ(rec.song, song);
  // DS:DX named the player's block, not the driver's buffer.
  EXPECT_NE(calls_on(w.machine, 0x70).back().in.ds, rec.buffer_segment);
}

// An archive entry whose name has ".mdb" is sent as the entry, not from the file's start.
TEST(Music70Song, EntryOfAnEarlierArchive) {
  const auto song = tune_filler(900, 2);
  const std::vector<SgsEntry> entries = {{"intro.mdb", song}};
  World w;
  w.load("music70");
  w.write_file("music.sgs", sgs_archive(entries));
  const RunResult r = w.tavik({"music.sgs", "1"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, banner() + archive_line() + found_lines(kMusic70) + "\n" +
                       transfer_line("intro.mdb", 900));
  EXPECT_EQ(w.record("music70").song, song);
}

TEST(Music70Song, FailuresOfTheDriverAndTheWorkBlock) {
  {
    World w;
    w.write_file("opening.mdb", tune_filler(100, 1));
    const RunResult r = w.tavik({"opening.mdb"});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.out, banner() + missing_lines(kMusic70));
  }
  {
    World w;
    w.load("music70");
    w.write_file("huge.mdb", tune_filler(700000, 1));
    const RunResult r = w.tavik({"huge.mdb"});
    EXPECT_EQ(r.code, 9);
    EXPECT_EQ(r.out, banner() + found_lines(kMusic70) + no_memory_line());
    EXPECT_TRUE(driver_calls(w.machine).empty());
  }
}

// The buffer address (ES:AX), the stop of the transfer, the start.
const std::vector<DriverCall> kMusic60Calls = {{0x60, 0x0080}, {0x60, 0x0000}, {0x60, 0x0100}};

TEST(Music60Song, AtTheStartOrAfterOneByte) {
  const auto song = music60_song(1800, 4);
  std::vector<uint8_t> after_one = {0x55};
  after_one.insert(after_one.end(), song.begin(), song.end());
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    size_t reported;
  };
  // After one leading byte the copy starts at offset 1 for the file's length, so one
  // byte fewer is read.
  const Case cases[] = {{"at the start", song, 1800}, {"after one byte", after_one, 1800}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    World w;
    w.load("music60");
    w.write_file("song.dat", c.file);
    const RunResult r = w.tavik({"song.dat"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out,
              banner() + found_lines(kMusic60) + "\n" + transfer_line("song.dat", c.reported));
    EXPECT_EQ(driver_calls(w.machine), kMusic60Calls);
    const ResidentRecord& rec = w.record("music60");
    EXPECT_EQ(rec.state, "playing");
    EXPECT_EQ(rec.song, song);
    EXPECT_EQ(calls_on(w.machine, 0x60).front().out.es, rec.buffer_segment);
  }
}

TEST(Music60Song, DriverNotResident) {
  World w;
  w.load("fmx");  // on INT 60h, with another mark
  w.write_file("song.dat", music60_song(300, 1));
  const RunResult r = w.tavik({"song.dat"});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.out, banner() + missing_lines(kMusic60));
  EXPECT_TRUE(driver_calls(w.machine).empty());
}

}  // namespace
}  // namespace tavik::test
