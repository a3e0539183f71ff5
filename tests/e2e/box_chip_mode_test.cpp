// tavikbox's two chips: --chip reference replays a register log to the samples the
// reference rules give, byte for byte as before the chip's own rules were added (a hash
// taken then), and the default, the chip's own rules, differs from it.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "sound/register_log.h"
#include "tests/support/tools.h"
#include "tests/unit/sound_streams.h"

namespace tavik::test {
namespace {

// FNV-1a over the file's bytes.
uint64_t fnv(const std::vector<uint8_t>& bytes) {
  uint64_t h = 0xcbf29ce484222325;
  for (uint8_t b : bytes) {
    h ^= b;
    h *= 0x100000001b3;
  }
  return h;
}

const std::vector<std::string> kNoRom = {"TAVIK_RHYTHM_ROM=", "XDG_DATA_HOME=/nonexistent"};

// Every unit's registers over three seconds, with a rhythm ROM of random bytes.
void write_song(Tools& t) {
  std::ostringstream log;
  for (const sound::RegisterWrite& w : all_units_stream(3 * kSamplesPerSecond, 6))
    log << sound::format_register_write(w);
  const std::string text = log.str();
  t.write_file("song.log", std::vector<uint8_t>(text.begin(), text.end()));
  t.write_file("rom.bin", random_rhythm_rom());
}

TEST(BoxChipMode, ReferenceReplayIsTheSamplesOfBefore) {
  Tools t;
  write_song(t);
  ProcessResult r =
      t.run("tavikbox",
            {"replay", "song.log", "song.wav", "--rom", "rom.bin", "--chip", "reference"}, kNoRom);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(fnv(t.read_file("song.wav")), 0x68bf4e2bd3a1506eu);
  // The chip's own rules are the default, and they sound otherwise.
  r = t.run("tavikbox", {"replay", "song.log", "chip.wav", "--rom", "rom.bin"}, kNoRom);
  ASSERT_EQ(r.code, 0) << r.err;
  const std::vector<uint8_t> chip = t.read_file("chip.wav");
  EXPECT_EQ(chip.size(), t.read_file("song.wav").size());
  EXPECT_NE(chip, t.read_file("song.wav"));
  r = t.run("tavikbox", {"replay", "song.log", "hw.wav", "--rom", "rom.bin", "--chip", "hardware"},
            kNoRom);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(t.read_file("hw.wav"), chip);
}

TEST(BoxChipMode, AnotherChipIsRefused) {
  Tools t;
  write_song(t);
  const ProcessResult r =
      t.run("tavikbox", {"replay", "song.log", "x.wav", "--chip", "analog"}, kNoRom);
  EXPECT_EQ(r.code, 1) << r.err;
  EXPECT_NE(r.err.find("--chip is hardware or reference, not 'analog'"), std::string::npos)
      << r.err;
}

}  // namespace
}  // namespace tavik::test
