// Names taken from game data never open a file anywhere but a plain name in the current
// directory. An archive whose entry of no known kind lets the walk go on puts the entry's
// name in place of the file's; the drivers that load a song by name must not be handed
// such a name when it is a path.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/builders/bytes.h"
#include "tests/builders/music_archives.h"
#include "tests/builders/play6.h"
#include "tests/support/world.h"

namespace tavik::test {
namespace {

struct ByNameCase {
  std::string label;
  std::string standin;
  uint16_t first_word;  // the archive's first bytes, which the driver's row tests
  std::string entry;    // the entry's name as the archive stores it (a path)
  std::string host;     // where that path leads, below the current directory
  std::vector<uint8_t> song;
};

void PrintTo(const ByNameCase& c, std::ostream* os) {
  *os << c.label;
}

class EntryNamedByPath : public ::testing::TestWithParam<ByNameCase> {};

// Found by the player fuzz target: an .flk archive whose first directory word reads as
// FPLAY's 1Bh 40h and whose entry is named "/.dat" had FPLAY load /.dat from the root.
TEST_P(EntryNamedByPath, IsNotHandedToTheDriver) {
  const ByNameCase& c = GetParam();
  World w{c.standin};
  std::filesystem::create_directories(w.dir() / "sub");
  w.write_file(c.host, c.song);
  const std::vector<uint8_t> archive =
      ByteWriter(flk_archive({{c.entry, song_filler(64, 1)}})).put16(0, c.first_word).take();
  w.play("game.flk", archive, {"1"});
  EXPECT_FALSE(w.record(c.standin).song == c.song) << "the driver loaded " << c.host;
}

INSTANTIATE_TEST_SUITE_P(Drivers, EntryNamedByPath,
                         ::testing::Values(ByNameCase{"Fplay", "fplay", 0x401B, "sub\\x.sq",
                                                      "sub/x.sq", fplay_song(100, 2)},
                                           ByNameCase{"Mbmus", "mbmus", 0xCEFF, "sub\\x.msb",
                                                      "sub/x.msb", mbmus_song(100, 3)}),
                         [](const ::testing::TestParamInfo<ByNameCase>& i) {
                           return i.param.label;
                         });

}  // namespace
}  // namespace tavik::test
