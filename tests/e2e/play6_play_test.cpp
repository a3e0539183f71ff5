// FPLAY.COM, PLAY6.COM (ELF songs and yuno_ entries) and MBMUS.COM through the built
// programs.
#include <gtest/gtest.h>

#include "tests/builders/fmp.h"
#include "tests/builders/play6.h"
#include "tests/support/box_expect.h"
#include "tests/unit/play6_test_util.h"

namespace tavik::test {
namespace {

using namespace p6;

// The tests keep drivers resident over several runs of the player and check after each run what
// was printed, which AX values the driver's interrupt received and what the driver now holds. The
// call list is that of the last run only, while the data in a driver stays until something
// replaces it. The second test relies on both: it loads two drivers, plays a song for each, and
// finds the first song still in place at the end.
TEST(Play6Play, ElfSongAndYunoEntry) {
  Tools t;
  box_load(t, {"play6"});
  Play6SongLayout elf;
  elf.comment = fmp_comment({"Opening"});
  const std::vector<uint8_t> elf_song = play6_song(elf);
  t.write_file("OPENING.ELF", elf_song);
  ProcessResult r = t.tavik({"OPENING.ELF"});
  EXPECT_EQ(r.code, 0) << r.err;
  // A song given as a file is shown with its name in lower case, OPENING.ELF as opening.elf, while
  // the archive entry below keeps BOSS.M86 as stored. The comment text keeps a carriage return at
  // its end.
  EXPECT_EQ(r.out, banner() + found_lines("PLAY6.COM") + "\n" +
                       transfer_line("opening.elf", elf_song.size()) + comment_block("Opening\r"));
  EXPECT_EQ(box_in(box_calls_on(t, 0x60), "ax"), (std::vector<int>{0x0000, 0x0002}));
  EXPECT_EQ(box_dump(t, "play6"), elf_song);

  Play6SongLayout entry;
  entry.tag = "OPNA";
  entry.comment = fmp_comment({"Boss"});
  entry.body = 900;
  YunoLayout layout;
  // Only the second entry is a PLAY6 song with a comment; the first is filler, so choosing it by
  // mistake would change the name, the size and the comment block.
  layout.songs = {{"FIELD.M26", song_filler(300, 1)}, {"BOSS.M86", play6_song(entry)}};
  t.write_file("yuno_bgm", yuno_archive(layout).file);
  r = t.tavik({"yuno_bgm", "2"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, banner() + archive_line() + found_lines("PLAY6.COM") + "\n" +
                       transfer_line("BOSS.M86", layout.songs[1].data.size()) +
                       comment_block("Boss\r"));
  // The second call is AX=0003h for this entry, where the ELF song above got AX=0002h.
  EXPECT_EQ(box_in(box_calls_on(t, 0x60), "ax"), (std::vector<int>{0x0000, 0x0003}));
  EXPECT_EQ(box_dump(t, "play6"), layout.songs[1].data);
}

TEST(Play6Play, FplayAndMbmusAreToldTheName) {
  Tools t;
  box_load(t, {"fplay"});
  // Both drivers are resident before the first run, so each song has to find its own one among the
  // two.
  box_load(t, {"mbmus", "--at", "3"});
  const std::vector<uint8_t> fplay = fplay_song(1200);
  const std::vector<uint8_t> mbmus = mbmus_song(1300);
  t.write_file("OPENING.SQ", fplay);
  t.write_file("BATTLE.MSB", mbmus);

  ProcessResult r = t.tavik({"OPENING.SQ"});
  EXPECT_EQ(r.code, 0) << r.err;
  // After a blank line FPLAY gets a cyan notice that its sequence data was changed; the MBMUS run
  // below has no such line.
  EXPECT_EQ(r.out, banner() + found_lines("FPLAY.COM") + "\n" +
                       transfer_line("opening.sq", fplay.size()) + "\n" +
                       cyan("fplay.com のシーケンスデータを変更しました"));
  EXPECT_EQ(box_in(box_calls_on(t, 0x7F), "ax"), (std::vector<int>{0x0300, 0x0900}));
  EXPECT_EQ(box_dump(t, "fplay"), fplay);

  r = t.tavik({"BATTLE.MSB"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out,
            banner() + found_lines("MBMUS.COM") + "\n" + transfer_line("battle.msb", mbmus.size()));
  // Both drivers get AX=0300h first, but on different interrupts, and the second call differs:
  // 0900h for FPLAY on 7Fh, 0100h for MBMUS on 68h.
  EXPECT_EQ(box_in(box_calls_on(t, 0x68), "ax"), (std::vector<int>{0x0300, 0x0100}));
  EXPECT_EQ(box_dump(t, "mbmus"), mbmus);
  // The FPLAY data is still held.
  EXPECT_EQ(box_dump(t, "fplay"), fplay);
}

}  // namespace
}  // namespace tavik::test
