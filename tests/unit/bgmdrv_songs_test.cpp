// BGMDRV.COM songs (row 27), played from the taviksp buffer on INT 64h or 68h.
#include <gtest/gtest.h>

#include "tests/builders/music_archives.h"
#include "tests/support/world.h"
#include "tests/unit/music_test_util.h"

namespace tavik::test {
namespace {

using namespace music;

const std::string kBgmdrv = "BGMDRV.COM";

// The banner is left out, so each caller puts it in front. The byte count is the song's whole
// length, as these songs are sent unpacked and uncut.
std::string played(const std::string& name, size_t bytes) {
  return found_lines(kBgmdrv) + buffer_line() + "\n" + transfer_line(name, bytes);
}

// The second argument, whole, chooses the start call.
TEST(BgmdrvSong, StartCallByTheSecondArgument) {
  struct Case {
    const char* vector;
    std::vector<std::string> extra;
    uint8_t int_no;
    uint8_t ah;
  };
  // Matching ignores letter case (/M acts as /m) but takes the whole text: /mx is no /m and falls
  // back to AH=00h, as do a plain number and no argument at all.
  const Case cases[] = {
      {"64", {}, 0x64, 0x00},     {"64", {"/m"}, 0x64, 0x01}, {"68", {"/w"}, 0x68, 0x02},
      {"68", {"/M"}, 0x68, 0x01}, {"64", {"/W"}, 0x64, 0x02}, {"64", {"/mx"}, 0x64, 0x00},
      {"68", {"3"}, 0x68, 0x00},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.vector) + " " + (c.extra.empty() ? "" : c.extra[0]));
    World w{taviksp_buffer(), {"bgmdrv", {{"vector", c.vector}}}};
    const auto song = bgmdrv_song(3000, 1);
    w.write_file("song.bgm", song);
    std::vector<std::string> args = {"song.bgm"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const RunResult r = w.tavik(args);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, banner() + played("song.bgm", 3000));
    // AH=03h comes first, then the start call, whose AX is the case's AH moved to the high byte:
    // for /w, 02h gives 0200h.
    EXPECT_EQ(driver_calls(w.machine),
              (std::vector<DriverCall>{{c.int_no, 0x0300}, {c.int_no, uint16_t(c.ah << 8)}}));
    // Started from the buffer's address, in DS:DX.
    const CallRecord start = calls_on(w.machine, c.int_no).back();
    // There is no break, so the last INT 78h call with AX=0100h is kept. The DS:DX it returned is
    // what the driver must be given on entry.
    CallRecord address;
    for (const CallRecord& call : calls_on(w.machine, 0x78))
      if (call.in.ax == 0x0100) address = call;
    EXPECT_EQ(start.in.ds, address.out.ds);
    EXPECT_EQ(start.in.dx, address.out.dx);
    const ResidentRecord& rec = w.record("bgmdrv");
    EXPECT_EQ(rec.state, "playing");
    EXPECT_EQ(rec.song, song);
  }
}

// Found on both vectors: everything goes to INT 68h (but the stop walk reaches both).
TEST(BgmdrvSong, BothVectorsMeanIntSixtyEight) {
  World w{taviksp_buffer(), {"bgmdrv", {{"vector", "64"}}}};
  // One resident now answers on both vectors, so the record checked below is the same whichever
  // interrupt carries the start call.
  w.machine.set_vector(0x68, w.machine.vector(0x64));
  const auto song = bgmdrv_song(1000, 2);
  const RunResult r = w.play("song.bgm", song, {"/w"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, banner() + played("song.bgm", 1000));
  EXPECT_EQ(driver_calls(w.machine),
            (std::vector<DriverCall>{{0x64, 0x0300}, {0x68, 0x0300}, {0x68, 0x0200}}));
  EXPECT_EQ(w.record("bgmdrv").song, song);
}

// The driver is looked for first, then the buffer, then room in it; each stage has its own exit
// code, and the lines of the stages already passed stay in the output.
TEST(BgmdrvSong, Failures) {
  const auto song = bgmdrv_song(2000, 3);
  {
    World w{taviksp_buffer()};
    const RunResult r = w.play("song.bgm", song);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.out, banner() + missing_lines(kBgmdrv));
  }
  {
    World w{"bgmdrv"};
    const RunResult r = w.play("song.bgm", song);
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(r.out, banner() + found_lines(kBgmdrv) + need_buffer_line());
  }
  {
    // The 2000-byte song does not fit the buffer set up with "1000". The message gives the size
    // needed, and the driver is still idle because the start call is not reached.
    World w{taviksp_buffer("1000"), "bgmdrv"};
    const RunResult r = w.play("song.bgm", song);
    EXPECT_EQ(r.code, 4);
    EXPECT_EQ(r.out, banner() + found_lines(kBgmdrv) + buffer_line() + "\n" + too_small_line(2000));
    EXPECT_EQ(w.record("bgmdrv").state, "idle");
  }
}

}  // namespace
}  // namespace tavik::test
