// FMP3 and FMP2 songs (rows 16 to 20): packed, tree-coded and plain, played from the
// taviksp buffer through INT D2h.
#include <gtest/gtest.h>

#include "tests/builders/bytes.h"
#include "tests/builders/fmp3.h"
#include "tests/builders/music_data.h"
#include "tests/unit/fmp3_test_util.h"

namespace tavik::test::fmp3 {
namespace {

const std::string kFmp3 = "FMP3.COM";
const std::string kFmp2 = "FMP2.COM";

// The lines of the packed and tree paths, which show FMP3's own name.
std::string own_name_lines(const std::string& own = kFmp3OwnName) {
  return data_line(kFmp3) + resident_line(own);
}

void expect_started_from_buffer(World& w, const std::vector<uint8_t>& song) {
  const CallRecord start = calls_on(w.machine, 0xD2).back();
  const FarPtr buffer = service_buffer(w.machine);
  EXPECT_EQ(start.in.ax, 0x0001);
  EXPECT_EQ(start.in.bx, buffer.seg);
  EXPECT_EQ(start.in.cx, buffer.off);
  EXPECT_EQ(start.in.ds, buffer.seg);
  EXPECT_EQ(w.record("fmp3").state, "playing");
  EXPECT_EQ(w.record("fmp3").song, song);
}

// The resident line shows at most 40 characters of the driver's own name.
TEST(Fmp3Song, OwnNameCutAtForty) {
  World w{taviksp_buffer(), "fmp3"};
  const std::string own = "FMP3 driver with a name of forty-two chars";
  const uint16_t seg = w.machine.vector(0xD2).seg;
  ByteWriter text;
  text.cstr(own + "XXXX");
  w.machine.mem.write_block_untracked(FarPtr(seg, 0x0112), text.data());
  const auto song = fmp3_plain_song(600, 3);
  const auto image = fmp3_lz5(song);
  const RunResult r = w.play("a.sfm", image);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, banner() + own_name_lines(own.substr(0, 40)) + buffer_line() + "\n" +
                       transfer_line("a.sfm", image.size()));
}

// Plain songs, by name whatever they hold, or by 02h 2Eh 2Eh 2Eh whatever their name.
TEST(Fmp3Song, PlainSongsCopyIntoTheClearedBuffer) {
  const auto plain = fmp3_plain_song(3000, 5);
  const auto other = random_bytes(2500, 6);
  struct Case {
    std::string name;
    std::vector<uint8_t> song;
  };
  const Case cases[] = {{"song.mfm", other}, {"song.mf2", plain}, {"song.dat", plain}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World w{taviksp_buffer(), "fmp3"};
    // What the buffer held before is cleared, not left after the song.
    w.machine.mem.fill_untracked(resident_buffer(w.machine), 8000, 0x77);
    const RunResult r = w.play(c.name, c.song);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, banner() + found_lines(kFmp3) + buffer_line() + "\n" +
                         transfer_line(c.name, c.song.size()));
    EXPECT_EQ(driver_calls(w.machine, true), (std::vector<DriverCall>{{0x78, 0x0100},
                                                                      {0xD2, 0x0000},
                                                                      {0x78, 0x0300},
                                                                      {0x78, 0x0100},
                                                                      {0x78, 0x0200},
                                                                      {0xD2, 0x0000},
                                                                      {0x78, 0x0100},
                                                                      {0xD2, 0x0001}}));
    expect_started_from_buffer(w, c.song);
    EXPECT_EQ(service_bytes(w.machine, 8000),
              concat({c.song, std::vector<uint8_t>(8000 - c.song.size())}));
  }
}

// FMP2 plays plain songs only (one is a row of the simple-song table); with both marks on
// INT D2h both lines appear, FMP3 first.
TEST(Fmp3Song, PlainSongsForFmp2) {
  const auto song = fmp3_plain_song(1500, 7);
  for (const std::string name : {"song.hfm", "song.sfm"}) {
    SCOPED_TRACE(name);
    World w{taviksp_buffer(), "fmp2"};
    const RunResult r = w.play(name, song);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.out, banner() + missing_lines(kFmp3));
    EXPECT_EQ(w.record("fmp2").state, "idle");
  }
  {
    World w{taviksp_buffer(), "fmp3"};
    w.machine.mem.write_block_untracked(FarPtr(w.machine.vector(0xD2).seg, 0x0103),
                                        std::vector<uint8_t>{'F', 'M', 'P'});
    const RunResult r = w.play("song.mf2", song);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, banner() + found_lines(kFmp3) + resident_line(kFmp2) + buffer_line() + "\n" +
                         transfer_line("song.mf2", song.size()));
    EXPECT_EQ(w.record("fmp3").song, song);
  }
}

// SLZ1 with byte 9 = 02h but byte 10 not 2Eh is no packed song: the name tests and the
// rest of the chain decide.
TEST(Fmp3Song, SecondSlzFormNeedsTheDot) {
  ByteWriter b;
  b.str("SLZ1").u16(100).u16(0).u8(0xFF).u8(0x02).u8(0x00).pad(40, 0x11);
  {
    World w{taviksp_buffer(), "fmp3"};
    const RunResult r = w.play("x.bin", b.data());
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, banner() + unsupported_line("x.bin"));
  }
  {
    World w{taviksp_buffer(), "fmp3"};
    const RunResult r = w.play("x.mfm", b.data());
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, banner() + found_lines(kFmp3) + buffer_line() + "\n" +
                         transfer_line("x.mfm", b.size()));
  }
}

TEST(Fmp3Song, DriverAndBufferProgramMissing) {
  const auto song = fmp3_plain_song(800, 8);
  struct Case {
    std::string name;
    std::vector<uint8_t> image;
    bool own_name;  // the packed and tree paths show the driver's own name
  };
  const Case cases[] = {{"a.slz", fmp3_slz1(song), true},
                        {"a.hfm", fmp3_tree(song), true},
                        {"a.sfm", fmp3_lz5(song), true},
                        {"a.mfm", song, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      World w{taviksp_buffer()};
      const RunResult r = w.play(c.name, c.image);
      EXPECT_EQ(r.code, 2);
      EXPECT_EQ(r.out, banner() + missing_lines(kFmp3));
    }
    {
      World w{"fmp3"};
      const RunResult r = w.play(c.name, c.image);
      EXPECT_EQ(r.code, 3);
      EXPECT_EQ(r.out, banner() + (c.own_name ? own_name_lines() : found_lines(kFmp3)) +
                           need_buffer_line());
      EXPECT_EQ(w.record("fmp3").state, "idle");
    }
  }
}

// The buffer is measured against the unpacked size (after the load), the copied length,
// or, on the tree path, the file and then the decoded size in all 32 bits.
TEST(Fmp3Song, BufferTooSmall) {
  const auto song = fmp3_plain_song(3000, 9);
  const auto tree = fmp3_tree(song);
  ASSERT_LT(tree.size(), 2048u);
  struct Case {
    std::string name;
    std::vector<uint8_t> image;
    std::string buffer;
    std::string tail;
  };
  const std::vector<uint8_t> huge_tree = fmp3_tree(song, 0x10000);
  const std::vector<uint8_t> large_plain = fmp3_plain_song(5000, 10);
  const Case cases[] = {
      {"a.sfm", fmp3_lz5(song), "2048",
       transfer_line("a.sfm", fmp3_lz5(song).size()) + too_small_line(3000)},
      {"a.mfm", song, "2048", too_small_line(3000)},
      {"a.hfm", tree, "2048", transfer_line("a.hfm", tree.size()) + too_small_line(3000)},
      {"a.hfm", large_plain, "4096", too_small_line(5000)},  // the file itself does not fit
      // 65,536 bytes and more never fit; the 16-bit message shows 65535.
      {"a.hfm", huge_tree, "65520",
       transfer_line("a.hfm", huge_tree.size()) + too_small_line(65535)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " " + c.buffer);
    World w{taviksp_buffer(c.buffer), "fmp3"};
    const RunResult r = w.play(c.name, c.image);
    EXPECT_EQ(r.code, 4);
    const std::string lines = c.name == "a.mfm" ? found_lines(kFmp3) : own_name_lines();
    EXPECT_EQ(r.out, banner() + lines + buffer_line() + "\n" + c.tail);
    // Nothing was decoded or started.
    EXPECT_EQ(calls_on(w.machine, 0xD2).back().in.ax, 0x0000);
    if (c.name == "a.hfm" && c.tail.find(sj("転送完了")) != std::string::npos) {
      EXPECT_EQ(service_bytes(w.machine, 2048), std::vector<uint8_t>(2048, 0));
    }
  }
}

}  // namespace
}  // namespace tavik::test::fmp3
