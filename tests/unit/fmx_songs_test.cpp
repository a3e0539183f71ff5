// FMX.COM songs: plain (row 12), packed (row 11), the SGS.D archive (row 10), the start
// step and its title lines.
#include <gtest/gtest.h>

#include "player/handlers/fmx.h"
#include "tests/builders/play5_fmx.h"
#include "tests/support/driver_lines.h"
#include "tests/support/world.h"
#include "tests/unit/music_test_util.h"

namespace tavik::test {
namespace {

using namespace music;

const std::string kFmx = "FMX.COM";

// The buffer address, the stop of the transfer (two calls), the play call, and for
// function 00h the buffer address again for the title search.
std::vector<DriverCall> fmx_calls(uint8_t play) {
  // The function number goes in AH with AL zero: play 0Eh closes the list with AX=0E00h, four
  // calls in all, while 00h gives AX=0000h and then a fifth call.
  std::vector<DriverCall> v = {
      {0x60, 0x0600}, {0x60, 0x0100}, {0x60, 0x0F00}, {0x60, static_cast<uint16_t>(play << 8)}};
  if (play == 0x00) v.push_back({0x60, 0x0600});
  return v;
}

// The whole call list is compared, so an extra, missing or reordered call fails too. For a packed
// file, pass the unpacked bytes as the song.
void expect_fmx_played(World& w, const std::vector<uint8_t>& song, uint8_t play) {
  EXPECT_EQ(driver_calls(w.machine), fmx_calls(play));
  expect_holds(w, "fmx", song);
}

// The default `after` puts a non-zero byte behind the last title's NUL. The search drops a string
// whose NUL is followed by a second NUL or by nothing, so without such a byte the last title would
// not be shown.
FmxSongLayout with_titles(std::vector<std::string> titles, std::vector<uint8_t> after = {0x80}) {
  FmxSongLayout l;
  l.titles = std::move(titles);
  l.after = std::move(after);
  return l;
}

// --- title search --------------------------------------------------------------------

TEST(FmxTitles, SearchAndListRules) {
  auto bytes = [](std::initializer_list<int> b) {
    std::vector<uint8_t> v;
    for (int x : b) v.push_back(static_cast<uint8_t>(x));
    return v;
  };
  const std::vector<uint8_t> marker = {0x00, 0xFF, 0x00, 0x00};
  struct Case {
    const char* what;
    std::vector<uint8_t> song;
    // Limits where the marker may start, not how far the titles reach. It is separate from the
    // vector's size, so a case can claim more data than there is (100) or less.
    uint32_t data_length;
    std::vector<std::string> expected;
  };
  // Nesting two calls puts a byte in front of the marker, which moves it from position 0 to
  // position 1.
  auto song_of = [&](std::vector<uint8_t> head, std::vector<uint8_t> rest) {
    head.insert(head.end(), rest.begin(), rest.end());
    return head;
  };
  const std::vector<uint8_t> abc_def = bytes({'A', 'B', 'C', 0, 'D', 'E', 'F', 0, 0x80});
  // With one byte in front, the marker is at position 1. A length of 6 allows positions up to 6 -
  // 5 = 1 and finds it; 5 allows only position 0 and misses it. A length of 4 leaves no position,
  // so the unsigned subtraction must not be allowed to wrap. In the case of length 6, "DEF" starts
  // at position 9, beyond that length, and is still listed.
  const std::vector<Case> cases = {
      {"two titles", song_of(marker, abc_def), 100, {"ABC", "DEF"}},
      {"one-character string ends the list",
       song_of(marker, bytes({'A', 'B', 'C', 0, 'D', 'E', 'F', 0, 'X', 0, 'G', 'H', 'I', 0, 1})),
       100,
       {"ABC", "DEF"}},
      {"string followed by two NULs is not shown",
       song_of(marker, bytes({'A', 'B', 0, 'C', 'D', 0, 0, 'E', 'F', 0, 1})),
       100,
       {"AB"}},
      {"byte below 20h ends the list", song_of(marker, bytes({0x1F, 'A', 'B', 0, 1})), 100, {}},
      {"no marker", abc_def, 100, {}},
      // The marker is looked for at positions 0 to data_length - 5.
      {"marker at the last position searched",
       song_of(bytes({1}), song_of(marker, abc_def)),
       6,
       {"ABC", "DEF"}},
      {"marker one past it", song_of(bytes({1}), song_of(marker, abc_def)), 5, {}},
      {"data shorter than five bytes", song_of(marker, abc_def), 4, {}},
      // Nothing is read past what the buffer holds.
      {"string runs to the end",
       song_of(marker, bytes({'A', 'B', 'C', 0, 'D', 'E', 'F'})),
       100,
       {"ABC"}},
      {"NUL is the last byte", song_of(marker, bytes({'A', 'B', 'C', 0})), 100, {}},
      {"marker at the very end", marker, 100, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const FmxTitles t = find_fmx_titles(c.song, c.data_length);
    std::vector<std::string> got;
    // Just the first `count` lines are collected, so the comparison checks the count as well as
    // the texts.
    for (int k = 0; k < t.count; ++k) got.emplace_back(t.lines[k]);
    EXPECT_EQ(got, c.expected);
  }
}

// --- plain songs ---------------------------------------------------------------------

TEST(FmxPlainSong, PlaysAndShowsItsTitles) {
  struct Case {
    const char* what;
    FmxSongLayout layout;
    std::vector<std::string> shown;
  };
  // In the case with two NULs, `after` begins with 00h right behind T4's own NUL, so T4 is dropped
  // and the list ends before "NEXT".
  const Case cases[] = {
      {"four labels",
       with_titles({"Song", "Composer A", "Arranger B", "Note 4"}),
       {"Song", "Composer A", "Arranger B", "Note 4"}},
      {"at most four", with_titles({"S1", "S2", "S3", "S4", "S5"}), {"S1", "S2", "S3", "S4"}},
      {"two titles and a one-character string", with_titles({"ABC", "DEF", "X"}), {"ABC", "DEF"}},
      {"fourth string followed by two NULs",
       with_titles({"T1", "T2", "T3", "T4"}, {0x00, 'N', 'E', 'X', 'T', 0x00, 0x80}),
       {"T1", "T2", "T3"}},
      {"no titles", FmxSongLayout{.marker = false}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    World w{"fmx"};
    const auto song = fmx_song(c.layout);
    const RunResult r = w.play("song.fmx", song);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, banner() + found_lines(kFmx) + "\n" + transfer_line("song.fmx", song.size()) +
                         fmx_title_lines(c.shown));
    // Function 00h is expected even for the song without a marker, so the closing 0600h call must
    // be made whether or not titles are found.
    expect_fmx_played(w, song, 0x00);
  }
}

// The driver is resident and its lines are printed before the refusal, so code 8 depends on the
// data, not on a missing driver.
TEST(FmxPlainSong, SoundEffectsAreRefused) {
  const std::vector<std::vector<uint8_t>> starts = {
      {0x00, 0x00}, {0xE0, 0x01}, {0x8E, 0x00}, {0xFC, 0x01}, {0xC6, 0x01}};
  for (const auto& start : starts) {
    // The cast makes the trace show a number; a uint8_t would be streamed as a character.
    SCOPED_TRACE(int(start[0]));
    World w{"fmx"};
    const RunResult r = w.play("se.fmx", tune_with_head(start, 400, 1));
    EXPECT_EQ(r.code, 8);
    EXPECT_EQ(r.out,
              banner() + found_lines(kFmx) + "\n" + red("se.fmx は FMX.COM の効果音データです"));
    // Nothing was loaded: no call reached the driver.
    EXPECT_TRUE(driver_calls(w.machine).empty());
    EXPECT_EQ(w.record("fmx").state, "idle");
    EXPECT_TRUE(w.record("fmx").song.empty());
  }
}

// An occupied INT 60h is not enough: the driver behind it must be FMX. Plain and packed songs must
// all be refused alike, before any driver call.
TEST(FmxSong, DriverNotResident) {
  const auto song = fmx_song(FmxSongLayout{});
  const std::pair<const char*, std::vector<uint8_t>> files[] = {
      {"song.fmx", song}, {"song.dat", fmx_packed(song)}, {"song.mmx", fmx_packed(song, "MMX")}};
  for (const auto& [name, bytes] : files) {
    SCOPED_TRACE(name);
    World w{"music60"};  // on INT 60h, with another mark
    const RunResult r = w.play(name, bytes);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.out, banner() + missing_lines(kFmx));
    EXPECT_TRUE(driver_calls(w.machine).empty());
  }
}

// --- packed songs --------------------------------------------------------------------

// --- SGS.D ---------------------------------------------------------------------------

struct SgsFixture {
  std::vector<uint8_t> song_a = fmx_song(with_titles({"Stage 1", "Team"}));
  std::vector<uint8_t> song_b = fmx_song(FmxSongLayout{.seed = 7});
  std::vector<uint8_t> song_c = fmx_song(with_titles({"Plain", "Entry"}));
  std::vector<SgsEntry> entries = {
      {"BGM01", fmx_packed(song_a)},
      {"BGM02", fmx_packed(song_b, "MMX")},
      {"bgm03.fmx", song_c},
      {"VOICE.PCM", tune_filler(500, 4)},
  };
  std::vector<uint8_t> archive = sgs_archive(entries);
};

TEST(SgsArchive, EveryEntryGoesOnToTheFmxTests) {
  const SgsFixture f;
  struct Case {
    int n;
    // A reference into the fixture, so `f` has to outlive the cases.
    const std::vector<uint8_t>& song;
    uint8_t play;
    std::vector<std::string> titles;
  };
  const Case cases[] = {
      {1, f.song_a, 0x00, {"Stage 1", "Team"}},
      {2, f.song_b, 0x0E, {}},  // "MMX": data start 3, function 0Eh, no title search
      {3, f.song_c, 0x00, {"Plain", "Entry"}},  // by its name, to the plain song test
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    World w{"fmx"};
    const RunResult r = w.play("sgs.d", f.archive, {std::to_string(c.n)});
    EXPECT_EQ(r.code, 0);
    // Entry numbers start at 1 and the vector at 0: n = 3 is entries[2], "bgm03.fmx".
    const SgsEntry& e = f.entries[static_cast<size_t>(c.n - 1)];
    // The transfer line gives the entry's name and its stored size, which for entries 1 and 2 is
    // the packed size, although the driver is checked against the unpacked song.
    EXPECT_EQ(r.out, banner() + archive_line() + found_lines(kFmx) + "\n" +
                         transfer_line(e.name, e.data.size()) + fmx_title_lines(c.titles));
    expect_fmx_played(w, c.song, c.play);
  }
}

TEST(SgsArchive, EntryOfNoKnownKindAndRange) {
  const SgsFixture f;
  {
    World w{"fmx"};
    const RunResult r = w.play("sgs.d", f.archive, {"4"});
    // FMX is resident, so the refusal is due to the entry itself, and the message names the entry
    // instead of the archive.
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, banner() + archive_line() + unsupported_line("VOICE.PCM"));
  }
  // A missing number and one past the four entries end alike. The first element spells out its
  // type because the loop cannot deduce one from bare braces.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"sgs.d"}, {"sgs.d", "5"}}) {
    World w{"fmx"};
    w.write_file("sgs.d", f.archive);
    const RunResult r = w.tavik(args);
    EXPECT_EQ(r.code, 5);
    EXPECT_EQ(r.out, banner() + archive_line() + range_line(1, 4));
    EXPECT_TRUE(driver_calls(w.machine).empty());
  }
}

}  // namespace
}  // namespace tavik::test
