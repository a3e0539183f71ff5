// The register log's reader and writer, and the output files: WAV headers on files and
// streams, every format decoded back, RF64 for a WAV that may grow past 4 GB, the formats by
// name and extension, and resampling's length and pitch.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <sstream>
#include <vector>

#include "sound/audio_output.h"
#include "sound/register_log.h"
#include "sound/resampler.h"
#include "tests/unit/sound_test_util.h"

namespace tavik::test {
namespace {

using sound::RegisterWrite;

// The reader takes more spellings than the writer gives: comments, blank lines, a CR before the
// newline, a 0x prefix and either case of hex digit. The writer has one form, lower case without
// prefix, so the text that comes out differs from the text that went in.
TEST(SoundLog, ReadsWhatItWrites) {
  std::istringstream in(
      "# a comment\n"
      "0 0 29 83\n"
      "\n"
      "0 1 B4 C0\r\n"
      "896 0 0x26 0xc8\n"
      "896 0 27 3f\n");
  std::vector<RegisterWrite> writes;
  ASSERT_EQ(sound::parse_register_log(in, writes), "");
  // The sample index is decimal while register and value are hex with or without the prefix, so 29
  // becomes 0x29. Two writes may share sample 896, and they keep their order.
  const std::vector<RegisterWrite> expect = {
      {0, 0, 0x29, 0x83}, {0, 1, 0xB4, 0xC0}, {896, 0, 0x26, 0xC8}, {896, 0, 0x27, 0x3F}};
  EXPECT_EQ(writes, expect);
  std::string text;
  for (const RegisterWrite& w : writes) text += sound::format_register_write(w);
  EXPECT_EQ(text, "0 0 29 83\n0 1 b4 c0\n896 0 26 c8\n896 0 27 3f\n");
}

TEST(SoundLog, RefusesMalformedLines) {
  const char* bad[] = {"0 2 28 00",  "0 0 100 00",  "0 0 28 1ff",
                       "0 0 28",     "0 0 28 00 1", "x 0 28 00",
                       "-1 0 28 00", "0 0 zz 00",   "5 0 28 00\n4 0 28 00"};
  for (const char* text : bad) {
    std::istringstream in(text);
    std::vector<RegisterWrite> writes;
    std::string error = sound::parse_register_log(in, writes);
    EXPECT_NE(error, "") << text;
    // rfind with position 0 can match only at the start, so this checks that the message begins
    // with the line's number.
    EXPECT_EQ(error.rfind("line ", 0), 0u) << error;
  }
  // Lines count from 1, and the error names the line that steps back, not the one before it.
  std::istringstream backwards("5 0 28 00\n4 0 28 00\n");
  std::vector<RegisterWrite> writes;
  EXPECT_EQ(sound::parse_register_log(backwards, writes),
            "line 2: the sample index goes backwards");
}

// Starts at the highest byte so that each shift moves it up: AA D8 00 00 gives 0xD8AA, 55466. The
// cast keeps a char of 0x80 or more from being sign-extended over the other bits.
uint32_t le32(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(s[at + i]);
  return v;
}

// A temporary file that an output is written into, and read back.
class TempFile {
 public:
  // An anonymous file in memory that goes away with its descriptor. The tests declare it before
  // the AudioOutput that writes to it, so it is closed last.
  TempFile() : fd_(::memfd_create("audio", MFD_CLOEXEC)) {}
  ~TempFile() { ::close(fd_); }
  int fd() const { return fd_; }
  std::string bytes() const {
    // Seeking to the end gives the size but leaves the file offset there; pread then reads from 0
    // without using that offset.
    std::string s(static_cast<size_t>(::lseek(fd_, 0, SEEK_END)), '\0');
    EXPECT_EQ(::pread(fd_, s.data(), s.size(), 0), static_cast<ssize_t>(s.size()));
    return s;
  }
  // The frames libsndfile decodes from it.
  std::vector<int16_t> decoded(int& rate) const {
    ::lseek(fd_, 0, SEEK_SET);
    // libsndfile wants the format field zero when it opens a file for reading.
    SF_INFO info{};
    // SF_FALSE leaves the descriptor open after sf_close, as the destructor closes it.
    SNDFILE* f = sf_open_fd(fd_, SFM_READ, &info, SF_FALSE);
    if (!f) {
      ADD_FAILURE() << sf_strerror(nullptr);
      return {};
    }
    // Room for two channels, since sf_readf_short counts frames and not samples.
    std::vector<int16_t> frames(static_cast<size_t>(info.frames) * 2);
    EXPECT_EQ(sf_readf_short(f, frames.data(), info.frames), info.frames);
    rate = info.samplerate;
    sf_close(f);
    return frames;
  }

 private:
  int fd_;
};

// 20000 stereo frames, left before right, so 40000 values.
std::vector<int16_t> tone_frames() {
  ChipRun run;
  fm_voice(run, 0, 4, 5, 0b1111);
  run.w(0x28, key_on_value(0, 0b1111)).render(20000);
  std::vector<int16_t> frames;
  for (size_t i = 0; i < run.left.size(); ++i) {
    frames.push_back(static_cast<int16_t>(run.left[i]));
    frames.push_back(static_cast<int16_t>(run.right[i]));
  }
  return frames;
}

// Hands over 4096 frames at a time, an even number of values so that no frame is split; 40000
// values go as four blocks of 8192 and one of 7232. The file is complete only after finish.
void write_all(sound::AudioOutput& out, const std::vector<int16_t>& frames) {
  for (size_t at = 0; at < frames.size(); at += 2 * 4096)
    out.sink().write(std::span(frames).subspan(at, std::min<size_t>(2 * 4096, frames.size() - at)));
  out.finish();
}

TEST(SoundOutput, WavHeaderOnFilesAndStreams) {
  const std::vector<int16_t> frames = {1, -1, 32767, -32768};
  // Both passes write to the same kind of file; only the flag makes the output treat it as a
  // stream. Two frames are few enough to be held back until the sizes are known, so both headers
  // must be complete.
  for (bool seekable : {true, false}) {
    TempFile file;
    sound::AudioOutput out(file.fd(), seekable, sound::AudioFormat::kWav, 55466, {}, 2);
    write_all(out, frames);
    const std::string s = file.bytes();
    ASSERT_EQ(s.size(), 44u + 8);
    EXPECT_EQ(s.substr(0, 4), "RIFF");
    EXPECT_EQ(s.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(le32(s, 24), 55466u);
    EXPECT_EQ(le32(s, 28), 55466u * 4);
    EXPECT_EQ(s.substr(36, 4), "data");
    EXPECT_EQ(le32(s, 40), 8u);
    // The RIFF size leaves out its own first 8 bytes: 52 - 8 = 44.
    EXPECT_EQ(le32(s, 4), 44u);
    // The length is given because the bytes contain zeros, which would end a plain C string.
    EXPECT_EQ(s.substr(44), std::string("\x01\x00\xff\xff\xff\x7f\x00\x80", 8));
  }
  // A stream longer than what it holds back cannot be completed: its sizes stay open.
  const std::vector<int16_t> tone = tone_frames();
  TempFile stream;
  sound::AudioOutput out(stream.fd(), false, sound::AudioFormat::kWav, 55466, {}, 20000);
  write_all(out, tone);
  const std::string s = stream.bytes();
  ASSERT_EQ(s.size(), 44 + 2 * tone.size());
  EXPECT_EQ(le32(s, 4), 0xFFFFFFFFu);
  EXPECT_EQ(s.substr(36, 4), "data");
  EXPECT_EQ(le32(s, 40), 0xFFFFFFFFu);
}

TEST(SoundOutput, EveryFormatDecodesBack) {
  const std::vector<int16_t> frames = tone_frames();
  struct Case {
    sound::AudioFormat format;
    uint32_t rate;
    bool lossless;
  } cases[] = {{sound::AudioFormat::kWav, 55466, true},
               {sound::AudioFormat::kFlac, 55466, true},
               {sound::AudioFormat::kOgg, 55466, false},
               {sound::AudioFormat::kOpus, 48000, false},
               {sound::AudioFormat::kMp3, 48000, false}};
  for (const Case& c : cases) {
    // A format that cannot be written is passed over without a failure, so a pass does not show
    // that all five were tried.
    if (!sound::format_writable(c.format)) continue;
    for (bool seekable : {true, false}) {
      TempFile file;
      // The frames are at 55466 Hz in every case. Where the file's rate is 48000 they are
      // resampled, and 20000 frames become about 17308.
      sound::AudioOutput out(file.fd(), seekable, c.format, c.rate, {}, 20000);
      write_all(out, frames);
      int rate = 0;
      const std::vector<int16_t> decoded = file.decoded(rate);
      const std::string name(sound::format_info(c.format).name);
      EXPECT_EQ(rate, static_cast<int>(c.rate)) << name;
      if (c.lossless) {
        EXPECT_EQ(decoded, frames) << name << " seekable " << seekable;
      } else {
        // Lossy encoders add their own delay and padding: about the right length.
        const double expected = 20000.0 * c.rate / 55466;
        EXPECT_NEAR(static_cast<double>(decoded.size() / 2), expected, expected * 0.1) << name;
      }
    }
  }
}

// The announced length decides, not what is written: six hours are 1198065600 frames of 4 bytes,
// about 4.79 GB, though only 20000 frames follow.
TEST(SoundOutput, AWavThatMayPassFourGigabytesIsRf64UntilItStaysSmaller) {
  const std::vector<int16_t> frames = tone_frames();
  TempFile file;
  sound::AudioOutput out(file.fd(), true, sound::AudioFormat::kWav, 55466, {},
                         uint64_t{6} * 3600 * 55466);
  write_all(out, frames);
  // Turned back into a plain WAV, with the room kept for the 64-bit sizes.
  const std::string s = file.bytes();
  EXPECT_EQ(s.substr(0, 4), "RIFF");
  EXPECT_EQ(s.substr(12, 4), "JUNK");
  int rate = 0;
  EXPECT_EQ(file.decoded(rate), frames);
}

TEST(SoundOutput, FormatsByNameAndExtension) {
  // Only what follows the last dot of the file's name counts, in either case; a dot in a directory
  // or a bare "flac" gives no format. format_named, in contrast, takes lower case only.
  EXPECT_EQ(sound::format_of_path("x.FLAC"), sound::AudioFormat::kFlac);
  EXPECT_EQ(sound::format_of_path("dir.wav/x.Ogg"), sound::AudioFormat::kOgg);
  EXPECT_EQ(sound::format_of_path("x.opus"), sound::AudioFormat::kOpus);
  EXPECT_EQ(sound::format_of_path("x.mp3"), sound::AudioFormat::kMp3);
  EXPECT_EQ(sound::format_of_path("x.wav.bak"), std::nullopt);
  EXPECT_EQ(sound::format_of_path("flac"), std::nullopt);
  EXPECT_EQ(sound::format_named("ogg"), sound::AudioFormat::kOgg);
  EXPECT_EQ(sound::format_named("OGG"), std::nullopt);
}

// Collects what a sink receives.
struct Collect : sound::AudioSink {
  std::vector<int16_t> frames;
  bool finished = false;
  void write(std::span<const int16_t> f) override {
    frames.insert(frames.end(), f.begin(), f.end());
  }
  // Shows that the resampler passes finish on to its sink.
  void finish() override { finished = true; }
};

TEST(SoundOutput, ResamplingKeepsLengthAndPitch) {
  ChipRun run;
  fm_voice(run, 0, 7, 0, 0b1000);
  // About one second of a single operator, so that there is one steady pitch to measure.
  run.w(0x28, key_on_value(0, 0b1000)).render(55467);
  std::vector<int16_t> frames;
  for (size_t i = 0; i < run.left.size(); ++i) {
    frames.push_back(static_cast<int16_t>(run.left[i]));
    frames.push_back(static_cast<int16_t>(run.right[i]));
  }
  for (uint32_t rate : {48000u, 44100u}) {
    Collect c;
    sound::Resampler r(c, rate);
    // Blocks of 1000 frames, the last of 467, so the resampler has to carry its position from one
    // write to the next.
    for (size_t at = 0; at < frames.size(); at += 2 * 1000)
      r.write(
          std::span<const int16_t>(frames).subspan(at, std::min<size_t>(2000, frames.size() - at)));
    r.finish();
    EXPECT_TRUE(c.finished);
    const double expect = 55467.0 * rate / kChipRate;
    EXPECT_NEAR(static_cast<double>(c.frames.size() / 2), expect, 2) << rate;
    std::vector<int> left;
    for (size_t i = 0; i < c.frames.size(); i += 2) left.push_back(c.frames[i]);
    // Leaves out 1000 frames at each end, where the note's start and the resampler's edges could
    // disturb the measurement.
    std::vector<int> middle(left.begin() + 1000, left.end() - 1000);
    EXPECT_NEAR(measured_frequency(middle, rate), 261.52, 0.02) << rate;
  }
}

}  // namespace
}  // namespace tavik::test
