// The MUSIC.COM archives: With-tagged (row 22), disk (row 23), offset-table (row 24) and
// .flk (row 26).
#include "tests/builders/music_archives.h"

#include <gtest/gtest.h>

#include "tests/builders/play5_fmx.h"
#include "tests/support/world.h"
#include "tests/unit/music_test_util.h"

namespace tavik::test {
namespace {

using namespace music;

const std::string kMusic60 = "MUSIC.COM(INT60H)";
const std::string kMusic68 = "MUSIC.COM(INT68H)";

// The newline belongs here because found_lines leaves its last line open: in the PLAY5 test the
// driver's own text follows on it first.
std::string played60(const std::string& name, size_t bytes) {
  return found_lines(kMusic60) + "\n" + transfer_line(name, bytes);
}

// Needs a World that has played exactly once: a second play would break the count of three. ASSERT
// keeps calls[2] in range, but it leaves only this helper, and the calling test runs on. The
// middle call is counted without a check of its AX.
void expect_music60_holds(World& w, const std::vector<uint8_t>& song) {
  const auto calls = calls_on(w.machine, 0x60);
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].in.ax, 0x0080);
  EXPECT_EQ(calls[2].in.ax, 0x0100);
  const ResidentRecord& rec = w.record("music60");
  EXPECT_EQ(rec.state, "playing");
  EXPECT_EQ(rec.song, song);
}

// --- With-tagged archive -------------------------------------------------------------

// Nine songs and the index entry after them: S = 240.
WithLayout nine_songs(size_t tag_at, uint8_t first_stored) {
  WithLayout l{.tag_at = tag_at, .first_stored = first_stored};
  // One entry of each kind: a song for INT 60h, one for PLAY5 and one that is neither. The sizes
  // differ, so a wrong pick also shows in the transfer line.
  l.entries = {{"DEMO.WM", music60_song(600, 1)},
               {"FIELD.M", play5_song(500, 2)},
               {"OTHER.DAT", tune_filler(400, 3)}};
  // Entries 4 to 9 get sizes 304 to 309 and a seed each, so neighbours differ in length and
  // content.
  for (int i = 4; i <= 9; ++i)
    l.entries.push_back({"SONG" + std::to_string(i) + ".WM", music60_song(300 + i, uint8_t(i))});
  return l;
}

// The first index byte unchains to 44h whatever is stored: the first name begins "D".
TEST(WithArchive, SongsForIntSixtyWhereverTheTagAndTheFirstByte) {
  struct Case {
    size_t tag_at;
    uint8_t first_stored;
    int n;
  };
  // The numbers take the first, a middle and the last song. With n = 9 the song is entries[8],
  // SONG9.WM of 309 bytes, which ends where the closing index entry says.
  const Case cases[] = {{0, 0x00, 1}, {5, 0xFF, 1}, {0, 0x5A, 9}, {5, 0x44, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.tag_at) + " " + std::to_string(c.first_stored) + " " +
                 std::to_string(c.n));
    const WithLayout l = nine_songs(c.tag_at, c.first_stored);
    World w{"music60"};
    const RunResult r = w.play("bgm.wit", with_archive(l), {std::to_string(c.n)});
    EXPECT_EQ(r.code, 0);
    const MusicArchiveEntry& e = l.entries[static_cast<size_t>(c.n - 1)];
    EXPECT_EQ(r.out, banner() + archive_line() + played60(e.name, e.data.size()));
    expect_music60_holds(w, e.data);
  }
}

// The archive is tied to no driver: the same image that serves INT 60h gives entry 2 to PLAY5,
// whose own text comes between the found lines and the transfer line.
TEST(WithArchive, SongForPlay5) {
  const WithLayout l = nine_songs(0, 0);
  World w{"play5"};
  const RunResult r = w.play("bgm.wit", with_archive(l), {"2"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, banner() + archive_line() + found_lines("PLAY5.COM") +
                       green("PLAY5.COM stand-in") + "\n" + transfer_line("FIELD.M", 500));
  EXPECT_EQ(w.record("play5").song, l.entries[1].data);
}

// Neither 00h C2h nor 06h 00h: the walk goes on, and what follows sees the entry's name.
TEST(WithArchive, OtherEntriesGoOnWithTheirName) {
  World w{"music60"};
  const RunResult r = w.play("bgm.wit", with_archive(nine_songs(0, 0)), {"3"});
  EXPECT_EQ(r.code, 1);
  // The message names the entry and not bgm.wit, so the archive was opened and the entry passed on
  // before it was refused.
  EXPECT_EQ(r.out, banner() + archive_line() + unsupported_line("OTHER.DAT"));
  EXPECT_TRUE(driver_calls(w.machine).empty());
}

// The last index entry is never offered; an index of less than two entries offers none.
TEST(WithArchive, SongRange) {
  struct Case {
    WithLayout layout;
    const char* n;
    unsigned high;
  };
  // One song still makes two index entries, so the range is 1 to 1 and "2" asks for the closing
  // entry. With no songs the range printed is 1 to 0, and even "1" is refused.
  WithLayout one{.entries = {{"DEMO.WM", music60_song(100, 1)}}};
  WithLayout none{};
  const Case cases[] = {
      {nine_songs(0, 0), "10", 9}, {nine_songs(0, 0), "0", 9}, {one, "2", 1}, {none, "1", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    World w{"music60"};
    const RunResult r = w.play("bgm.wit", with_archive(c.layout), {c.n});
    EXPECT_EQ(r.code, 5);
    EXPECT_EQ(r.out, banner() + archive_line() + range_line(1, c.high));
  }
}

// --- disk archive --------------------------------------------------------------------

struct DiskFixture {
  // The order of the members matters, since they are initialised as declared: entries reads
  // lead_song through this, and archive is built from entries. Moving either one up would read a
  // member that is not yet constructed.
  std::vector<uint8_t> lead_song = music60_song(700, 5);
  // All four carry INT 60h song data, so only the name can turn SE.wm and BGM.DAT away. LEAD.WM is
  // stored as 99h and then the 700-byte song, 701 bytes in all.
  std::vector<MusicArchiveEntry> entries = {
      {"SE.WM", music60_song(800, 1)},
      {"SE.wm", music60_song(300, 2)},
      {"BGM.DAT", music60_song(300, 3)},
      {"LEAD.WM",
       [this] {
         std::vector<uint8_t> v = {0x99};
         v.insert(v.end(), lead_song.begin(), lead_song.end());
         return v;
       }()},
  };
  std::vector<uint8_t> archive = disk_archive(entries);
};

TEST(DiskArchive, WmEntriesPlayOnIntSixty) {
  const DiskFixture f;
  {
    // Each block has its own World because expect_music60_holds wants exactly three calls on the
    // machine.
    World w{"music60"};
    const RunResult r = w.play("disk1.dat", f.archive, {"1"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, banner() + archive_line() + played60("SE.WM", 800));
    expect_music60_holds(w, f.entries[0].data);
  }
  {
    // Stored after one byte: sent from offset + 1 for the entry's length (the last entry,
    // so one byte fewer is read).
    World w{"music60"};
    const RunResult r = w.play("disk1.dat", f.archive, {"4"});
    EXPECT_EQ(r.code, 0);
    // The entry is 701 bytes long, but reading from its second byte meets the end of the file
    // after 700, and that is the size reported.
    EXPECT_EQ(r.out, banner() + archive_line() + played60("LEAD.WM", 700));
    expect_music60_holds(w, f.lead_song);
  }
}

TEST(DiskArchive, OtherEntriesAreNotSupported) {
  const DiskFixture f;
  for (const auto& [n, name] : {std::pair{"2", "SE.wm"}, std::pair{"3", "BGM.DAT"}}) {
    SCOPED_TRACE(name);
    World w{"music60"};
    const RunResult r = w.play("disk1.dat", f.archive, {n});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, banner() + archive_line() + unsupported_line(name));
    EXPECT_TRUE(driver_calls(w.machine).empty());
  }
  {
    World w{"music60"};
    // The upper limit is 4 although only two entries can be played: unsupported entries keep their
    // numbers.
    const RunResult r = w.play("disk1.dat", f.archive, {"5"});
    EXPECT_EQ(r.code, 5);
    EXPECT_EQ(r.out, banner() + archive_line() + range_line(1, 4));
  }
}

// A name with "_" is no disk archive.
TEST(DiskArchive, NameWithUnderscoreIsNotTaken) {
  const DiskFixture f;
  World w{"music60"};
  const RunResult r = w.play("disk_1.dat", f.archive, {"1"});
  EXPECT_EQ(r.code, 1);
  // No archive line is expected: the name is tested before the file is announced as an archive,
  // and the message names the file itself.
  EXPECT_EQ(r.out, banner() + unsupported_line("disk_1.dat"));
}

// --- offset-table archive ------------------------------------------------------------

TEST(OffsetTableArchive, SingleSongNeedsNoNumber) {
  const auto song = music60_song(800, 1);
  const auto archive = offset_table_archive({song});
  // With one song the number is not looked at: none, "0" and "7" all play it, where a table of
  // several songs refuses "0".
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"music.dat"}, {"music.dat", "0"}, {"music.dat", "7"}}) {
    SCOPED_TRACE(args.size() > 1 ? args[1] : "none");
    World w{"music60"};
    w.write_file("music.dat", archive);
    const RunResult r = w.tavik(args);
    EXPECT_EQ(r.code, 0);
    // The table stores no names, so the transfer line shows the name of the archive file.
    EXPECT_EQ(r.out, banner() + archive_line() + played60("music.dat", 800));
    expect_music60_holds(w, song);
  }
}

TEST(OffsetTableArchive, SongNRunsToTheNextOffsetOrTheEnd) {
  // Three different lengths show a wrong boundary at once: songs 1 and 2 end at the next offset,
  // song 3 at the end of the file, 420 bytes after its start.
  const std::vector<std::vector<uint8_t>> songs = {music60_song(500, 1), music60_song(650, 2),
                                                   music60_song(420, 3)};
  const auto archive = offset_table_archive(songs);
  for (size_t n = 1; n <= 3; ++n) {
    SCOPED_TRACE(n);
    World w{"music60"};
    const RunResult r = w.play("music.dat", archive, {std::to_string(n)});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, banner() + archive_line() + played60("music.dat", songs[n - 1].size()));
    expect_music60_holds(w, songs[n - 1]);
  }
  for (const char* n : {"0", "4"}) {
    World w{"music60"};
    const RunResult r = w.play("music.dat", archive, {n});
    EXPECT_EQ(r.code, 5);
    EXPECT_EQ(r.out, banner() + archive_line() + range_line(1, 3));
  }
}

// --- .flk archive --------------------------------------------------------------------

std::vector<MusicArchiveEntry> flk_songs() {
  // The first two names differ only in case, which lets song 2 test the name comparison alone.
  return {{"TITLE.MLO", tune_filler(700, 1)},
          {"TITLE.mlo", tune_filler(300, 2)},
          {"BATTLE.MLO", tune_filler(452, 3)}};
}

// The driver is handed the song inside the archive image (DS:SI); handed no length, it
// takes the image from there on.
TEST(FlkArchive, MloEntriesPlayFromTheImage) {
  const auto entries = flk_songs();
  const auto archive = flk_archive(entries);
  struct Case {
    int n;
    size_t reported;  // entry length: up to the next entry's start, or the end
  };
  // Song 1 has 700 bytes but is reported as 704, since the length runs to the start of the next
  // entry and takes in the gap. Song 3 is last and has no gap, so its 452 bytes stand.
  for (const Case& c : {Case{1, 704}, Case{3, 452}}) {
    SCOPED_TRACE(c.n);
    World w{"music68"};
    const RunResult r = w.play("game.flk", archive, {std::to_string(c.n)});
    EXPECT_EQ(r.code, 0);
    const MusicArchiveEntry& e = entries[static_cast<size_t>(c.n - 1)];
    EXPECT_EQ(r.out, banner() + archive_line() + found_lines(kMusic68) + "\n" +
                         transfer_line(e.name, c.reported));
    const uint32_t start = flk_data_start(entries, static_cast<size_t>(c.n - 1));
    EXPECT_EQ(driver_calls(w.machine), (std::vector<DriverCall>{{0x68, 0x0002}, {0x68, 0x0001}}));
    const CallRecord play = calls_on(w.machine, 0x68).back();
    EXPECT_EQ(play.in.si, start);  // the image starts at offset 0 of its block
    const ResidentRecord& rec = w.record("music68");
    EXPECT_EQ(rec.state, "playing");
    // For song 1 this is everything from its start to the end of the archive, the later songs
    // included, and so more than the 704 bytes reported.
    EXPECT_EQ(rec.song, tail(archive, start));
  }
}

// The name test is case-sensitive: the walk goes on with the entry.
TEST(FlkArchive, OtherEntriesGoOn) {
  World w{"music68"};
  const RunResult r = w.play("game.flk", flk_archive(flk_songs()), {"2"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, banner() + archive_line() + unsupported_line("TITLE.mlo"));
  EXPECT_TRUE(driver_calls(w.machine).empty());
}

// All 32 entries in use: song 32 runs to the end of the file; a 12-character name has no
// NUL.
TEST(FlkArchive, ThirtyTwoEntries) {
  std::vector<MusicArchiveEntry> entries;
  for (int i = 1; i <= 32; ++i) {
    // The formatted name is 12 characters, 13 with the NUL that snprintf writes, so it fits. That
    // NUL is for the C string only.
    char name[16];
    std::snprintf(name, sizeof name, "SONG%04d.MLO", i);
    entries.push_back({name, tune_filler(100 + 3 * i, uint8_t(i))});
  }
  const auto archive = flk_archive(entries);
  for (int n : {31, 32}) {
    SCOPED_TRACE(n);
    World w{"music68"};
    const RunResult r = w.play("all.flk", archive, {std::to_string(n)});
    EXPECT_EQ(r.code, 0);
    const uint32_t start = flk_data_start(entries, static_cast<size_t>(n - 1));
    // Index n is the entry after song n. Song 31 therefore ends at the start of entries[31], while
    // song 32 has no successor and needs the file size instead.
    const size_t length =
        (n == 32 ? archive.size() : flk_data_start(entries, static_cast<size_t>(n))) - start;
    EXPECT_EQ(r.out, banner() + archive_line() + found_lines(kMusic68) + "\n" +
                         transfer_line(entries[static_cast<size_t>(n - 1)].name, length));
    EXPECT_EQ(w.record("music68").song, tail(archive, start));
  }
  World w{"music68"};
  const RunResult r = w.play("all.flk", archive, {"33"});
  EXPECT_EQ(r.code, 5);
  EXPECT_EQ(r.out, banner() + archive_line() + range_line(1, 32));
}

TEST(FlkArchive, FailuresOfTheDriverAndTheImage) {
  {
    World w;
    const RunResult r = w.play("game.flk", flk_archive(flk_songs()), {"1"});
    EXPECT_EQ(r.code, 2);
    // The archive line comes before the missing driver is reported, so the archive is recognised
    // without any driver resident.
    EXPECT_EQ(r.out, banner() + archive_line() + missing_lines(kMusic68));
  }
  {
    // More than one segment cannot be held as the image the driver plays from.
    World w{"music68"};
    // The song alone, 65,536 - 512 = 65,024 bytes, would fit a segment; what counts is the image
    // with all that precedes the song. Hence the message names big.flk and not BIG.MLO.
    const RunResult r =
        w.play("big.flk", flk_archive({{"BIG.MLO", tune_filler(65536 - 0x200, 1)}}), {"1"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, banner() + archive_line() + unsupported_line("big.flk"));
    EXPECT_TRUE(driver_calls(w.machine).empty());
  }
}

}  // namespace
}  // namespace tavik::test
