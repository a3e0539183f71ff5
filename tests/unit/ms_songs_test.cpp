// MS.COM songs (rows 28 and 29), packed and plain, played from the taviksp buffer.
#include <gtest/gtest.h>

#include "tests/builders/ms_nax.h"
#include "tests/unit/fmp3_test_util.h"

namespace tavik::test::fmp3 {
namespace {

// Runs the player on an MS.COM song in packed and plain form and checks the exit code, the printed
// lines and, for a song that starts, the driver's calls and the buffer's bytes. Each case builds
// its own World, so buffer contents and driver state never carry over. The failure cases take away
// the driver, then the buffer, then buffer room, and show how far the output gets.
const std::string kMs = "MS.COM";

TEST(MsSong, PackedAndPlainPlayFromTheBuffer) {
  const auto packable = ms_song_for_packing(4000, 1);
  const auto plain = ms_plain_song(2500, 2);
  struct Case {
    std::string name;
    std::vector<uint8_t> image;
    std::vector<uint8_t> song;
    bool cleared;  // the packed path clears the buffer before unpacking; the plain does not
  };
  const Case cases[] = {{"song.ms", ms_packed(packable), packable, true},
                        {"song.ms", plain, plain, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cleared ? "packed" : "plain");
    World w{taviksp_buffer(), "ms"};
    // The 5Ah filler has to go in before the run: it is what lets the last check tell a cleared
    // buffer from an untouched one.
    w.machine.mem.fill_untracked(resident_buffer(w.machine), 6000, 0x5A);
    const RunResult r = w.play(c.name, c.image);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, banner() + found_lines(kMs) + buffer_line() + "\n" +
                         transfer_line(c.name, c.image.size()));
    EXPECT_EQ(driver_calls(w.machine), (std::vector<DriverCall>{{0x7F, 0x0000}, {0x7F, 0x0100}}));
    const CallRecord start = calls_on(w.machine, 0x7F).back();
    // The driver gets the song by address, ES:BX being offset 0 of the service buffer.
    EXPECT_EQ(start.in.es, service_buffer(w.machine).seg);
    EXPECT_EQ(start.in.bx, 0);
    EXPECT_EQ(w.record("ms").state, "playing");
    EXPECT_EQ(w.record("ms").song, c.song);
    const auto after = service_bytes(w.machine, 6000);
    // The first byte after the song, at 4000 for the packed case and 2500 for the plain one, both
    // inside the 6000 filled bytes.
    EXPECT_EQ(after[c.song.size()], c.cleared ? 0x00 : 0x5A);
  }
}

TEST(MsSong, Failures) {
  const auto song = ms_song_for_packing(3000, 3);
  const auto packed = ms_packed(song);
  struct Case {
    const char* what;
    std::vector<uint8_t> image;
    bool driver;
    std::string buffer;  // empty: no taviksp
    int code;
    std::string tail;
  };
  // With a 2048-byte buffer and a 3000-byte song, the packed form reports its transfer before the
  // size is refused, while the plain form is refused with no transfer line.
  const Case cases[] = {
      {"packed, no driver", packed, false, "65520", 2, ""},
      {"plain, no driver", song, false, "65520", 2, ""},
      {"packed, no taviksp", packed, true, "", 3, need_buffer_line()},
      {"plain, no taviksp", song, true, "", 3, need_buffer_line()},
      {"packed, small buffer", packed, true, "2048", 4,
       buffer_line() + "\n" + transfer_line("song.ms", packed.size()) + too_small_line(3000)},
      {"plain, small buffer", song, true, "2048", 4, buffer_line() + "\n" + too_small_line(3000)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    World w;
    if (!c.buffer.empty()) install_buffer(w, c.buffer);
    if (c.driver) w.load("ms");
    const RunResult r = w.play("song.ms", c.image);
    EXPECT_EQ(r.code, c.code);
    // Without the driver the output ends at the missing lines, so the tail is not looked at in
    // those cases.
    EXPECT_EQ(r.out, banner() + (c.driver ? found_lines(kMs) + c.tail : missing_lines(kMs)));
    if (c.driver) {
      EXPECT_NE(w.record("ms").state, "playing");
    }
  }
}

}  // namespace
}  // namespace tavik::test::fmp3
