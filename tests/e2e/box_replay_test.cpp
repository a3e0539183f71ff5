// tavikbox replay as a user runs it: a register log rendered to WAV (file and standard
// output), FLAC and resampled, against the chip rendering the same writes in process; and
// the refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sound/opna.h"
#include "tests/support/tools.h"
#include "tests/support/wav_chunks.h"

namespace tavik::test {
namespace {

// A short song: a middle C on FM1 keyed at sample 10 and released at 3000, an SSG tone
// from sample 500.
const char* kLog =
    "0 0 b0 07\n0 0 3c 01\n0 0 4c 00\n0 0 5c 1f\n0 0 8c 07\n"
    "0 0 a4 22\n0 0 a0 6a\n10 0 28 80\n"
    "500 0 00 1c\n500 0 01 01\n500 0 07 3e\n500 0 08 0c\n"
    "3000 0 28 00\n";

// Plays the writes of kLog straight into a chip and returns interleaved stereo, two values per
// frame. The table repeats kLog by hand, so a change to one needs the same change in the other. It
// has no port column because kLog uses port 0 throughout, and it must stay sorted by `at`, since
// `next` only moves forward.
std::vector<int16_t> in_process(uint64_t samples) {
  sound::Opna chip(sound::ChipMode::kHardware);  // replay's default
  struct W {
    uint64_t at;
    uint8_t reg, value;
  } writes[] = {{0, 0xB0, 0x07},   {0, 0x3C, 0x01},   {0, 0x4C, 0x00},   {0, 0x5C, 0x1F},
                {0, 0x8C, 0x07},   {0, 0xA4, 0x22},   {0, 0xA0, 0x6A},   {10, 0x28, 0x80},
                {500, 0x00, 0x1C}, {500, 0x01, 0x01}, {500, 0x07, 0x3E}, {500, 0x08, 0x0C},
                {3000, 0x28, 0x00}};
  std::vector<int16_t> out(2 * samples);
  size_t next = 0;
  for (uint64_t n = 0; n < samples; ++n) {
    // Writes due at frame n reach the chip before that frame is generated, and several may share
    // one frame, as the seven at 0 do.
    while (next < std::size(writes) && writes[next].at == n) {
      chip.write(0, writes[next].reg, writes[next].value);
      ++next;
    }
    // One frame per call, so that a write can fall between any two frames.
    chip.generate(std::span<int16_t>(out.data() + 2 * n, 2));
  }
  return out;
}

// Returns single samples, not pairs: a stereo file gives two values per frame, so callers halve
// the size to count frames.
std::vector<int16_t> wav_frames(const std::string& file) {
  const std::string bytes = wav_data(file);
  std::vector<int16_t> v;
  // Written as i + 1 < size so that empty data ends the loop at once, where size - 1 would wrap
  // around. The casts to uint8_t keep a low byte of 0x80 or more from sign-extending over the high
  // one: 80 FF becomes 0xFF80, which is -128.
  for (size_t i = 0; i + 1 < bytes.size(); i += 2)
    v.push_back(static_cast<int16_t>(static_cast<uint8_t>(bytes[i]) |
                                     static_cast<uint8_t>(bytes[i + 1]) << 8));
  return v;
}

std::string as_string(const std::vector<uint8_t>& b) {
  return std::string(b.begin(), b.end());
}

TEST(BoxReplay, RendersTheLogLikeTheChip) {
  Tools t;
  t.write_file("song.log", std::vector<uint8_t>(kLog, kLog + std::strlen(kLog)));
  // By default up to the last write, inclusive.
  ProcessResult r = t.run("tavikbox", {"replay", "song.log", "song.wav"}, kNoRom);
  ASSERT_EQ(r.code, 0) << r.err;
  // The log has no rhythm writes, so even without a ROM nothing is said.
  EXPECT_EQ(r.err, "");
  const std::string wav = as_string(t.read_file("song.wav"));
  // The last write is at sample 3000, so frames 0 to 3000 make 3001.
  EXPECT_EQ(wav_frames(wav), in_process(3001));
  // Standard output carries the same samples; --seconds sets the length.
  r = t.run("tavikbox", {"replay", "song.log", "-", "--seconds", "0.1"}, kNoRom);
  ASSERT_EQ(r.code, 0) << r.err;
  // 0.1 s at the chip's 166400 / 3 Hz is 5546.67 frames, which comes out as 5547. The frames after
  // the last write carry on from the released note and the SSG tone.
  EXPECT_EQ(wav_frames(r.out), in_process(5547));
  EXPECT_EQ(r.out.substr(0, 4), "RIFF");
}

TEST(BoxReplay, FlacAndResampledOutputs) {
  Tools t;
  t.write_file("song.log", std::vector<uint8_t>(kLog, kLog + std::strlen(kLog)));
  ProcessResult r = t.run("tavikbox", {"replay", "song.log", "song.flac"}, kNoRom);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(as_string(t.read_file("song.flac")).substr(0, 4), "fLaC");
  // The name's extension does not say FLAC here, so the option alone must choose it.
  r = t.run("tavikbox", {"replay", "song.log", "song.bin", "--format", "flac"}, kNoRom);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(as_string(t.read_file("song.bin")).substr(0, 4), "fLaC");
  r = t.run("tavikbox", {"replay", "song.log", "song48.wav", "--rate", "48000"}, kNoRom);
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string wav = as_string(t.read_file("song48.wav"));
  // Bytes 24 to 27 of the header hold the sample rate, low byte first: 0xBB80 is 48000. The
  // explicit length of 4 keeps the two zero bytes, at which a plain literal would end.
  EXPECT_EQ(wav.substr(24, 4), std::string("\x80\xbb\x00\x00", 4));
  // 3001 frames at 55466.67 Hz become about 2597 at 48000 Hz; the resampler may differ by up to
  // two frames.
  EXPECT_NEAR(static_cast<double>(wav_frames(wav).size() / 2), 3001 * 48000 / (166400.0 / 3), 2);
}

TEST(BoxReplay, RhythmWithoutRomIsSaidOnce) {
  Tools t;
  const std::string log = "0 0 11 3f\n0 0 18 df\n0 0 10 01\n100 0 10 02\n";
  t.write_file("drums.log", std::vector<uint8_t>(log.begin(), log.end()));
  ProcessResult r = t.run("tavikbox", {"replay", "drums.log", "drums.wav"}, kNoRom);
  ASSERT_EQ(r.code, 0) << r.err;
  // The log strikes rhythm sounds at 0 and again at 100, and comparing the whole of the error
  // output makes a second copy of the message fail.
  EXPECT_EQ(r.err,
            "tavikbox: no rhythm ROM (set TAVIK_RHYTHM_ROM to your 8192-byte "
            "ym2608_adpcm_rom.bin, or put it in $XDG_DATA_HOME/tavik/): the rhythm sounds are "
            "silent\n");
  EXPECT_EQ(wav_frames(as_string(t.read_file("drums.wav"))), std::vector<int16_t>(2 * 101, 0));
  // With a ROM of the right size there is sound; a wrong one named by --rom is refused.
  t.write_file("rom.bin", std::vector<uint8_t>(8192, 0x17));
  // The first run left drums.wav in place, hence --force.
  r = t.run("tavikbox", {"replay", "drums.log", "drums.wav", "--rom", "rom.bin", "--force"},
            kNoRom);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_NE(wav_frames(as_string(t.read_file("drums.wav"))), std::vector<int16_t>(2 * 101, 0));
  t.write_file("short.bin", std::vector<uint8_t>(100, 0));
  r = t.run("tavikbox", {"replay", "drums.log", "drums.wav", "--rom", "short.bin"}, kNoRom);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "tavikbox: short.bin is not a rhythm ROM: it holds 100 bytes, not 8192\n");
}

TEST(BoxReplay, Refusals) {
  Tools t;
  t.write_file("song.log", std::vector<uint8_t>(kLog, kLog + std::strlen(kLog)));
  const std::string bad = "0 0 28 00\n1 3 28 00\n";
  t.write_file("bad.log", std::vector<uint8_t>(bad.begin(), bad.end()));
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"replay", "bad.log", "o.wav"},
       "tavikbox: bad.log: line 2: expected 'sample port reg value' (port 0 or 1, reg and value "
       "in hexadecimal)\n"},
      {{"replay", "missing.log", "o.wav"},
       "tavikbox: cannot read missing.log: No such file or directory\n"},
      {{"replay", "song.log", "o.wav", "--rate", "22050"},
       "tavikbox: --rate is 55466, 48000 or 44100, not '22050'\n"},
      {{"replay", "song.log", "o.wav", "--format", "aiff"},
       "tavikbox: --format is wav, flac, ogg, opus or mp3, not 'aiff'\n"},
      {{"replay", "song.log", "o.wav", "--seconds", "-1"},
       "tavikbox: --seconds is a length in seconds up to 21600, not '-1'\n"},
      {{"replay", "song.log", "nodir/o.wav"},
       "tavikbox: cannot write nodir/o.wav: the directory does not exist\n"},
  };
  for (const Case& c : cases) {
    ProcessResult r = t.run("tavikbox", c.args, kNoRom);
    EXPECT_EQ(r.code, 1) << c.args[1];
    EXPECT_EQ(r.err, c.err);
  }
  // A missing output name is a usage error with code 2, apart from the code 1 of the refusals
  // above.
  EXPECT_EQ(t.run("tavikbox", {"replay", "song.log"}, kNoRom).code, 2);
}

}  // namespace
}  // namespace tavik::test
