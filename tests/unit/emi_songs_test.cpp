// EMI.COM songs (row 52): the song and five tone files in the taviksp buffer.
#include <gtest/gtest.h>

#include "tests/builders/cmd.h"
#include "tests/support/expect.h"
#include "tests/support/world.h"

namespace tavik::test {
namespace {

// The room of each tone area, in load order; the last ends where the song may begin.
constexpr size_t kAreas[] = {8192, 1024, 1024, 1024, 2302};
constexpr size_t kToneRoom = 13566;

// A world with taviksp (a buffer of `buffer` bytes) and EMI.COM resident, the song
// written as song.emi and tone files of the given sizes (0: left out).
struct EmiWorld {
  World w;
  std::vector<uint8_t> song;
  std::vector<std::vector<uint8_t>> tones;

  EmiWorld(size_t song_size, std::vector<size_t> tone_sizes = {kAreas, kAreas + 5},
           const std::string& buffer = "65520") {
    EXPECT_EQ(w.taviksp({buffer}).code, 0);
    w.load("emi");
    song = emi_song(song_size, 1);
    w.write_file("song.emi", song);
    for (size_t i = 0; i < emi_tones().size(); ++i) {
      tones.push_back(emi_tone(tone_sizes[i], static_cast<uint8_t>(10 + i)));
      if (tone_sizes[i] > 0) w.write_file(emi_tones()[i].name, tones.back());
    }
  }
  std::string head() const { return banner() + found_lines("EMI.COM") + buffer_line() + "\n"; }
};

// The buffer must hold the song and 13,566 bytes more; the sum does not wrap in 16 bits.
TEST(EmiSong, BufferMustHoldSongAndTones) {
  struct Case {
    size_t song;
    int code;
    const char* needed;
  };
  for (const Case& c : {Case{65520 - kToneRoom, 0, ""}, Case{65520 - kToneRoom + 1, 4, "65521"},
                        Case{60000, 4, "65535"}}) {
    SCOPED_TRACE(c.song);
    EmiWorld e(c.song);
    const RunResult r = e.w.tavik({"song.emi"});
    EXPECT_EQ(r.code, c.code);
    if (c.code == 0) {
      EXPECT_EQ(r.out, e.head() + transfer_line("song.emi", c.song));
      EXPECT_EQ(e.w.record("emi").song, e.song);
    } else {
      EXPECT_EQ(r.out, e.head() + red(std::string("このデータには ") + c.needed +
                                      " バイトの taviksp バッファが必要です"));
      EXPECT_TRUE(calls_on(e.w.machine, 0x70).empty());  // nothing stopped or set up
    }
  }
}

// A missing tone file ends the run after EMI.COM got its buffer and the song, without
// the start call.
TEST(EmiSong, MissingToneFileStopsBeforeTheStart) {
  for (size_t missing = 0; missing < emi_tones().size(); ++missing) {
    const std::string name = emi_tones()[missing].name;
    SCOPED_TRACE(name);
    std::vector<size_t> sizes(kAreas, kAreas + 5);
    sizes[missing] = 0;
    EmiWorld e(700, sizes);
    const RunResult r = e.w.tavik({"song.emi"});
    EXPECT_EQ(r.code, 6);
    EXPECT_EQ(r.out, e.head() + transfer_line("song.emi", 700) +
                         red("音色設定ファイル " + name + " が見つかりません"));
    const auto calls = calls_on(e.w.machine, 0x70);
    ASSERT_EQ(ah_of(calls), (std::vector<int>{0x05, 0x01, 0x00, 0x02, 0x05}));
    const FarPtr song_at(calls[3].out.dx, calls[3].out.ax);
    EXPECT_EQ(e.w.machine.mem.read_vector(song_at, 700), e.song);
    EXPECT_NE(e.w.record("emi").state, "playing");
  }
}

// A tone file longer than its area fills the area only: the next area and the song
// stay as loaded.
TEST(EmiSong, LongToneFilesStayInTheirAreas) {
  std::vector<size_t> sizes;
  for (size_t a : kAreas) sizes.push_back(a + 300);
  EmiWorld e(2000, sizes);
  const RunResult r = e.w.tavik({"song.emi"});
  EXPECT_EQ(r.code, 0);
  const ResidentRecord& rec = e.w.record("emi");
  EXPECT_EQ(rec.song, e.song);
  const auto& areas = rec.extras.at("tones");
  for (size_t i = 0; i < emi_tones().size(); ++i)
    EXPECT_EQ(cmd_slice(areas, emi_tones()[i].offset, kAreas[i]),
              cmd_slice(e.tones[i], 0, kAreas[i]))
        << i;
}

}  // namespace
}  // namespace tavik::test
