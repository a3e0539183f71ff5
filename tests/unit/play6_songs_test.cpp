// PLAY6.COM ELF songs (row 58): the size gate, the tag test that never reads outside the
// data, the driver told the file name, and the song's comment.
#include <gtest/gtest.h>

#include "tests/builders/bytes.h"
#include "tests/builders/fmp.h"
#include "tests/builders/play6.h"
#include "tests/unit/play6_test_util.h"

namespace tavik::test {
namespace {

using namespace p6;

constexpr uint8_t kPlay6 = 0x60;

TEST(ElfSong, DriverAbsent) {
  World w;
  const RunResult r = w.play("stage1.elf", play6_song({}));
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.out, banner() + missing_lines("PLAY6.COM"));
}

// Files of 65,535 bytes or more are never ELF songs; a tag is only found where all four
// of its bytes lie inside the data.
TEST(ElfSong, WhatIsNotAnElfSong) {
  struct Case {
    std::string what;
    std::vector<uint8_t> file;
    bool elf;
  };
  auto sized = [](size_t size) {
    Play6SongLayout layout;
    layout.body = size - 0x45;
    std::vector<uint8_t> v = play6_song(layout);
    EXPECT_EQ(v.size(), size);
    return v;
  };
  Play6SongLayout other_tag;
  other_tag.tag = "ELF_";
  const std::vector<uint8_t> cut = ByteWriter().u16(4).str("xyEL").take();
  const std::vector<uint8_t> past_end = ByteWriter().u16(0xFFFE).str("ELF ELF ").take();
  const Case cases[] = {
      {"65,534 bytes", sized(65534), true},
      {"65,535 bytes", sized(65535), false},
      {"another tag", play6_song(other_tag), false},
      {"tag cut by the end of the data", cut, false},
      {"word pointing past the end", past_end, false},
      {"shorter than the word and a tag", {0x02, 0x00, 'E', 'L', 'F'}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    World w{"play6"};
    const RunResult r = w.play("song.elf", c.file);
    if (c.elf) {
      EXPECT_EQ(r.code, 0);
      // More than its buffer holds: it keeps what fits and marks the song cut.
      const ResidentRecord& rec = w.record("play6");
      EXPECT_EQ(rec.song, std::vector<uint8_t>(c.file.begin(), c.file.begin() + 65520));
      EXPECT_TRUE(rec.cut);
    } else {
      EXPECT_EQ(r.code, 1);
      EXPECT_EQ(r.out, banner() + unsupported_line("song.elf"));
      EXPECT_TRUE(calls_on(w.machine, kPlay6).empty());
    }
  }
}

// The copy each of these paths makes needs a work block of the data's size (of the whole
// directory for the archive); when there is no room: the red message and exit 9.
TEST(LastLinks, WorkBlockThatDoesNotFit) {
  struct Case {
    std::string what, standin, name;
    std::vector<uint8_t> file;
    std::vector<std::string> args;
    std::string before;
  };
  const size_t big = 700000;
  YunoLayout many;
  many.count = 60000;
  many.songs = {{"A.M26", play6_song({})}};
  const Case cases[] = {
      {"FPLAY song", "fplay", "big.sq", fplay_song(big), {"big.sq"}, found_lines("FPLAY.COM")},
      {"MBMUS song", "mbmus", "big.msb", mbmus_song(big), {"big.msb"}, found_lines("MBMUS.COM")},
      {"yuno_ directory",
       "play6",
       "yuno_big",
       yuno_archive(many).file,
       {"yuno_big", "1"},
       archive_line()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    World w{c.standin};
    w.write_file(c.name, c.file);
    const RunResult r = w.tavik(c.args);
    EXPECT_EQ(r.code, 9);
    EXPECT_EQ(r.out, banner() + c.before + no_memory_line());
  }
}

}  // namespace
}  // namespace tavik::test
