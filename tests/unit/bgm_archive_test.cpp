// The four-song bgm archive (row 13), whose songs are packed FMP3 songs.
#include <gtest/gtest.h>

#include "tests/builders/bytes.h"
#include "tests/builders/fmp3.h"
#include "tests/builders/music_data.h"
#include "tests/unit/fmp3_test_util.h"

namespace tavik::test::fmp3 {
namespace {

std::string played(const std::string& name, size_t bytes) {
  return banner() + archive_line() + data_line("FMP3.COM") + resident_line(kFmp3OwnName) +
         buffer_line() + "\n" + transfer_line(name, bytes);
}

TEST(BgmArchive, PlaysEachOfItsFourSongs) {
  std::array<std::vector<uint8_t>, 4> songs;
  std::array<std::vector<uint8_t>, 4> packed;
  for (size_t k = 0; k < 4; ++k) {
    songs[k] = fmp3_plain_song(1000 + 700 * k, static_cast<uint32_t>(k + 1));
    packed[k] = fmp3_slz1(songs[k]);
  }
  std::array<uint32_t, 4> starts{};
  const auto archive = bgm_archive(packed, &starts);
  for (uint16_t n = 1; n <= 4; ++n) {
    SCOPED_TRACE(n);
    World w{taviksp_buffer(), "fmp3"};
    const RunResult r = w.play("BGM01.BGM", archive, {std::to_string(n)});
    EXPECT_EQ(r.code, 0);
    // From four bytes before the song's paragraph to the next song's (or the end).
    const uint32_t end = n < 4 ? starts[n] : static_cast<uint32_t>(archive.size());
    EXPECT_EQ(r.out, played("bgm01.bgm", end - starts[n - 1] + 4));
    EXPECT_EQ(driver_calls(w.machine), (std::vector<DriverCall>{{0xD2, 0x0000}, {0xD2, 0x0001}}));
    EXPECT_EQ(w.record("fmp3").state, "playing");
    EXPECT_EQ(w.record("fmp3").song, songs[n - 1]);
  }
}

// The table 1, 2, 3, 4 in a file of 100 bytes: song 1 is the 20 bytes from 12, song 4
// the 40 bytes from 60.
TEST(BgmArchive, SongsSitFourBytesBeforeTheirParagraph) {
  ByteWriter b;
  b.u16(1).u16(2).u16(3).u16(4);
  const std::vector<uint8_t> song1 = {0x02, 0x2E, 0x2E, 0x2E, 0x10, 0x20};
  const std::vector<uint8_t> song4 = {0x01, 0x99, 0x98, 0x97};
  b.put(12, fmp3_slz1(song1)).put(60, fmp3_slz1(song4)).pad_to(100, 0xEE);
  ASSERT_EQ(b.size(), 100u);
  struct Case {
    uint16_t n;
    uint32_t length;
    std::vector<uint8_t> song;
  };
  for (const Case& c : {Case{1, 20, song1}, Case{4, 40, song4}}) {
    SCOPED_TRACE(c.n);
    World w{taviksp_buffer(), "fmp3"};
    const RunResult r = w.play("bgm02.bgm", b.data(), {std::to_string(c.n)});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, played("bgm02.bgm", c.length));
    EXPECT_EQ(w.record("fmp3").song, c.song);
  }
}

TEST(BgmArchive, SongNumberOutOfRange) {
  std::array<std::vector<uint8_t>, 4> packed;
  for (auto& p : packed) p = fmp3_slz1(fmp3_plain_song(100));
  const auto archive = bgm_archive(packed);
  for (const std::vector<std::string>& extra : {std::vector<std::string>{}, {"0"}, {"5"}, {"-1"}}) {
    SCOPED_TRACE(extra.empty() ? "none" : extra[0]);
    World w{taviksp_buffer(), "fmp3"};
    w.write_file("bgm01.bgm", archive);
    std::vector<std::string> args = {"bgm01.bgm"};
    args.insert(args.end(), extra.begin(), extra.end());
    const RunResult r = w.tavik(args);
    EXPECT_EQ(r.code, 5);
    EXPECT_EQ(r.out, banner() + archive_line() + range_line(1, 4));
  }
}

// A table that puts a song before its own four-byte lead-in, runs backwards or points
// past the end describes no song; the archive is refused before anything is read.
TEST(BgmArchive, DamagedTableIsRefused) {
  struct Case {
    const char* what;
    std::array<uint16_t, 4> table;
    uint16_t n;
  };
  const Case cases[] = {
      {"song at paragraph 0", {0, 2, 3, 4}, 1},
      {"backwards", {4, 2, 3, 5}, 1},
      {"past the end", {1, 2, 3, 90}, 3},
      {"last past the end", {1, 2, 3, 90}, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ByteWriter b;
    for (uint16_t p : c.table) b.u16(p);
    b.pad_to(200, 0x31);
    World w{taviksp_buffer(), "fmp3"};
    const RunResult r = w.play("bgm03.bgm", b.data(), {std::to_string(c.n)});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, banner() + archive_line() + unsupported_line("bgm03.bgm"));
    EXPECT_EQ(w.record("fmp3").state, "idle");
  }
}

// The name needs both "bgm0" and ".bgm"; otherwise the file goes on down the chain.
TEST(BgmArchive, NameNeedsBothTexts) {
  std::array<std::vector<uint8_t>, 4> packed;
  for (auto& p : packed) p = fmp3_slz1(fmp3_plain_song(100));
  const auto archive = bgm_archive(packed);
  for (const std::string name : {"bgm1.bgm", "bgm01.dat"}) {
    SCOPED_TRACE(name);
    World w{taviksp_buffer(), "fmp3"};
    const RunResult r = w.play(name, archive, {"1"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, banner() + unsupported_line(name));
  }
}

}  // namespace
}  // namespace tavik::test::fmp3
