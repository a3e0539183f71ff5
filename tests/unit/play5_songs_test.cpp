// PLAY5.COM songs: plain songs (row 9) and the KAKY archive (row 8).
#include <gtest/gtest.h>

#include "player/handlers/play5.h"
#include "tests/builders/play5_fmx.h"
#include "tests/support/world.h"
#include "tests/unit/music_test_util.h"

namespace tavik::test {
namespace {

using namespace music;

const std::string kPlay5 = "PLAY5.COM";

// The lines of a played PLAY5 song: the driver's own text follows the resident line.
std::string played(const std::string& driver_text, const std::string& name, size_t bytes) {
  return found_lines(kPlay5) + green(driver_text) + "\n" + transfer_line(name, bytes);
}

// The stop of the transfer, then the song handed over at DS:BX, which the driver holds.
void expect_play5_played(World& w, const std::vector<uint8_t>& song) {
  EXPECT_EQ(driver_calls(w.machine), (std::vector<DriverCall>{{0xF2, 0x0002}, {0xF2, 0x0000}}));
  expect_holds(w, "play5", song);
}

TEST(Play5Song, PlaysWithTheDriversOwnText) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> options;
    std::string text;
  };
  const Case cases[] = {
      {"song.m", {}, "PLAY5.COM stand-in"},
      {"song.o", {{"mark", "music"}}, "music PLAY5.COM stand-in"},
      {"a.m26", {{"text", "music ドライバ v2"}}, "music ドライバ v2"},
      {"b.o", {{"text", "PLAY5 version 1.3b"}}, "PLAY5 version 1.3b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World w{{"play5", c.options}};
    const auto song = play5_song(900, 3);
    const RunResult r = w.play(c.name, song);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, banner() + played(c.text, c.name, song.size()));
    expect_play5_played(w, song);
    // The song was handed over in the player's work block, not in the driver's buffer.
    const auto calls = calls_on(w.machine, 0xF2);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_NE(calls[1].in.ds, w.record("play5").buffer_segment);
  }
}

// The same bytes in a file whose name has neither ".m" nor ".o" go on down the chain.
TEST(Play5Song, OtherNamesGoOn) {
  World w{"play5"};
  const RunResult r = w.play("song.dat", play5_song(300, 1));
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, banner() + unsupported_line("song.dat"));
  EXPECT_TRUE(calls_on(w.machine, 0xF2).empty());
}

TEST(Play5Song, DriverNotResident) {
  World w{"mdrv98"};  // on INT F2h too, with another mark at 0102h
  const RunResult r = w.play("song.m", play5_song(300, 1));
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.out, banner() + missing_lines(kPlay5));
  EXPECT_TRUE(calls_on(w.machine, 0xF2).empty());
}

TEST(Play5Song, WorkBlockTooLarge) {
  World w{"play5"};
  const RunResult r = w.play("huge.m", play5_song(700000, 1));
  EXPECT_EQ(r.code, 9);
  EXPECT_EQ(r.out, banner() + found_lines(kPlay5) + green("PLAY5.COM stand-in") + no_memory_line());
  EXPECT_EQ(w.record("play5").state, "idle");
}

// --- KAKY ---------------------------------------------------------------------------

TEST(KakyArchive, DirectoryBytesDecodeOnTheirOwn) {
  EXPECT_EQ(kaky_decode(0x55), 0xFF);
  EXPECT_EQ(kaky_decode(0x2B), 0x03);
  EXPECT_EQ(kaky_decode(0xAA), 0x00);  // byte 13 of a record in use: the name's NUL
  for (int b = 0; b < 256; ++b) EXPECT_EQ(kaky_decode(kaky_encode(static_cast<uint8_t>(b))), b);
}

std::vector<KakyEntry> three_songs() {
  return {{"OPENING.M", play5_song(700, 1)},
          {"FIELD.M", play5_song(1300, 2)},
          {"ENDING.M", play5_song(480, 3)}};
}

// Three records in use and a fourth whose byte 13 is not AAh: N = 3.
TEST(KakyArchive, PicksSongNOfThree) {
  const auto entries = three_songs();
  const auto archive = kaky_archive(entries);
  for (size_t n = 1; n <= 3; ++n) {
    SCOPED_TRACE(n);
    World w{"play5"};
    const RunResult r = w.play("kaky.dat", archive, {std::to_string(n)});
    EXPECT_EQ(r.code, 0);
    const KakyEntry& e = entries[n - 1];
    EXPECT_EQ(r.out,
              banner() + archive_line() + played("PLAY5.COM stand-in", e.name, e.data.size()));
    expect_play5_played(w, e.data);
  }
  for (const char* n : {"0", "4"}) {
    SCOPED_TRACE(n);
    World w{"play5"};
    const RunResult r = w.play("kaky.dat", archive, {n});
    EXPECT_EQ(r.code, 5);
    EXPECT_EQ(r.out, banner() + archive_line() + range_line(1, 3));
    EXPECT_TRUE(driver_calls(w.machine).empty());
  }
}

// An entry that is not a PLAY5 song is reported by its own name.
TEST(KakyArchive, EntryThatIsNoSong) {
  std::vector<KakyEntry> entries = three_songs();
  entries[1] = {"VOICE.PCM", tune_filler(600, 9)};
  World w{"play5"};
  const RunResult r = w.play("kaky.dat", kaky_archive(entries), {"2"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, banner() + archive_line() + unsupported_line("VOICE.PCM"));
  EXPECT_TRUE(driver_calls(w.machine).empty());
}

}  // namespace
}  // namespace tavik::test
