// The yuno_ archive (row 57): the directory's shifting-key descramble, ".M26" and ".M86"
// entries played by PLAY6.COM from memory, and other entries going on down the chain
// under their own names.
#include "player/handlers/yuno_archive.h"

#include <gtest/gtest.h>

#include <cctype>

#include "tests/builders/bytes.h"
#include "tests/builders/fmp.h"
#include "tests/builders/play6.h"
#include "tests/unit/play6_test_util.h"

namespace tavik::test {
namespace {

using namespace p6;

constexpr uint8_t kPlay6 = 0x60;

std::vector<uint8_t> entry_song(const std::string& tag, const std::vector<std::string>& comment,
                                uint32_t seed) {
  Play6SongLayout layout;
  layout.tag = tag;
  layout.comment = fmp_comment(comment);
  layout.tag_at = 0x30;
  layout.body = 500;
  layout.seed = seed;
  return play6_song(layout);
}

YunoLayout three_songs() {
  YunoLayout layout;
  layout.songs = {{"TITLE.M26", entry_song("OPN ", {"Title"}, 1)},
                  {"STAGE1.M86", entry_song("OPNA", {"Stage 1", "Forest"}, 2)},
                  {"VOICE.PCM", song_filler(200, 3)}};
  return layout;
}

TEST(YunoArchive, Play6EntryIsPlayedFromMemory) {
  for (uint8_t k1 : {uint8_t{0x00}, uint8_t{0x5A}, uint8_t{0xF0}}) {
    SCOPED_TRACE(int{k1});
    YunoLayout layout = three_songs();
    layout.k1 = k1;
    const YunoArchive archive = yuno_archive(layout);
    World w{"play6"};
    const RunResult r = w.play("yuno_bgm", archive.file, {"2"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, banner() + archive_line() + found_lines("PLAY6.COM") + "\n" +
                         transfer_line("STAGE1.M86", layout.songs[1].data.size()) +
                         comment_block("Stage 1\rForest\r"));
    const std::vector<CallRecord> calls = calls_on(w.machine, kPlay6);
    EXPECT_EQ(ax_of(calls), (std::vector<int>{0x0000, 0x0003}));
    const ResidentRecord& rec = w.record("play6");
    EXPECT_EQ(rec.state, "playing");
    EXPECT_EQ(rec.song, layout.songs[1].data);
    EXPECT_FALSE(rec.file.has_value());
  }
}

TEST(YunoArchive, Failures) {
  struct Case {
    std::string what;
    std::vector<std::string> args;
    bool driver;
    int code;
    std::string after_banner;
  };
  const Case cases[] = {
      {"no song number", {"yuno_bgm"}, true, 5, archive_line() + range_line(1, 3)},
      {"past the last song", {"yuno_bgm", "4"}, true, 5, archive_line() + range_line(1, 3)},
      {"PLAY6 entry without the driver",
       {"yuno_bgm", "1"},
       false,
       2,
       archive_line() + missing_lines("PLAY6.COM")},
      // Neither later row takes the archive's own bytes: the message names the entry.
      {"entry of another kind",
       {"yuno_bgm", "3"},
       true,
       1,
       archive_line() + unsupported_line("VOICE.PCM")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    World w;
    if (c.driver) w.load("play6");
    w.write_file("yuno_bgm", yuno_archive(three_songs()).file);
    const RunResult r = w.tavik(c.args);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.out, banner() + c.after_banner);
    EXPECT_TRUE(calls_on(w.machine, kPlay6).empty());
  }
}

// An entry of another kind is tested as an ELF song under its own name, with the archive's
// own first bytes; when they pass, PLAY6.COM is told the entry's name. A name that is not
// a plain file name in the current directory is never handed over.
TEST(YunoArchive, OtherEntryGoesOnUnderItsOwnName) {
  struct Case {
    std::string entry;
    bool plays;
  };
  for (const Case& c : {Case{"VOICE.ELF", true}, Case{"..\\VOICE.ELF", false},
                        Case{"C:VOICE.ELF", false}, Case{"..", false}}) {
    SCOPED_TRACE(c.entry);
    YunoLayout layout;
    layout.k1 = 0x00;
    layout.songs = {{"FILLER", song_filler(40, 1)},
                    {"TITLE.M26", entry_song("OPN ", {"Title"}, 2)},
                    {"OTHER", song_filler(40, 3)},
                    {c.entry, song_filler(64, 4)}};
    YunoArchive archive = yuno_archive(layout);
    // M = 4, so the first word points at the directory's first bytes (the first entry,
    // which is not played): "ELF " there, and a NUL where the comment would start.
    const std::vector<uint8_t> elf = {'E', 'L', 'F', ' ', 0x00};
    std::copy(elf.begin(), elf.end(), archive.file.begin() + 4);
    Play6SongLayout named;
    named.body = 123;
    const std::vector<uint8_t> named_song = play6_song(named);

    World w{"play6"};
    w.write_file("yuno_se", archive.file);
    w.write_file("VOICE.ELF", named_song);
    const RunResult r = w.tavik({"yuno_se", "4"});
    if (!c.plays) {
      EXPECT_EQ(r.code, 1);
      EXPECT_EQ(r.out, banner() + archive_line() + unsupported_line(c.entry));
      EXPECT_TRUE(calls_on(w.machine, kPlay6).empty());
      continue;
    }
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, banner() + archive_line() + found_lines("PLAY6.COM") + "\n" +
                         transfer_line("VOICE.ELF", 64));
    EXPECT_EQ(ax_of(calls_on(w.machine, kPlay6)), (std::vector<int>{0x0000, 0x0002}));
    EXPECT_EQ(w.record("play6").file, "VOICE.ELF");
    EXPECT_EQ(w.record("play6").song, named_song);
  }
}

// Names typed on the command line are lower-cased, so they never look like PLAY6 entries,
// and a name with a "." is no yuno_ archive.
TEST(YunoArchive, TypedNamesAreNotEntries) {
  for (const char* name : {"song.M26", "yuno_a.dat"}) {
    SCOPED_TRACE(name);
    World w{"play6"};
    const std::vector<uint8_t> data = std::string(name) == "song.M26"
                                          ? entry_song("OPN ", {"x"}, 1)
                                          : yuno_archive(three_songs()).file;
    const RunResult r = w.play(name, data, {"1"});
    std::string lower(name);
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, banner() + unsupported_line(lower));
  }
}

TEST(YunoArchive, Descramble) {
  struct Case {
    uint8_t k0, k1;
    std::vector<uint8_t> stored, plain;
  };
  const Case cases[] = {
      {1, 0x00, {0x03}, {0x81}},              // a rotation right by one bit
      {1, 0x10, {0x03, 0x03}, {0x91, 0x90}},  // k1 counts up per byte
      {1, 0xFF, {0x00, 0x00}, {0xFF, 0x00}},  // and wraps
      {0, 0x00, {0x41, 0xC3}, {0x41, 0xC2}},  // no shift
      {3, 0x00, {0x0D, 0xF8}, {0x21, 0x1E}},  // only the lowest bit comes round
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = c.stored;
    yuno_descramble(bytes, c.k0, c.k1);
    EXPECT_EQ(bytes, c.plain) << int{c.k0} << " " << int{c.k1};
  }
}

}  // namespace
}  // namespace tavik::test
