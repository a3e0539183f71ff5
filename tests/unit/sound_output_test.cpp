// The register log's reader and writer, and the output files: WAV headers on files and
// streams, FLAC through a decode round trip, and resampling's length and pitch.
#include <FLAC/stream_decoder.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>
#include <vector>

#include "sound/flac_writer.h"
#include "sound/register_log.h"
#include "sound/resampler.h"
#include "sound/wav_writer.h"
#include "tests/unit/sound_test_util.h"

namespace tavik::test {
namespace {

using sound::RegisterWrite;

// Checks the text and audio formats by sending small known data through them and reading the
// result back. Log text becomes RegisterWrite records and then text again, while sample frames go
// through a writer into a string stream, whose bytes are inspected directly for WAV and decoded
// with libFLAC for FLAC. The resampler writes into a collecting sink instead. Frames are
// interleaved left, right throughout, and finish is called before a result is examined.
TEST(SoundLog, ReadsWhatItWrites) {
  // The input varies what the parser must accept: comments, blank lines, CRLF, a 0x prefix and
  // either letter case. The formatter has one form, so the text compared below is not the input
  // itself.
  std::istringstream in(
      "# a comment\n"
      "0 0 29 83\n"
      "\n"
      "0 1 B4 C0\r\n"
      "896 0 0x26 0xc8\n"
      "896 0 27 3f\n");
  std::vector<RegisterWrite> writes;
  ASSERT_EQ(sound::parse_register_log(in, writes), "");
  const std::vector<RegisterWrite> expect = {
      {0, 0, 0x29, 0x83}, {0, 1, 0xB4, 0xC0}, {896, 0, 0x26, 0xC8}, {896, 0, 0x27, 0x3F}};
  EXPECT_EQ(writes, expect);
  std::string text;
  for (const RegisterWrite& w : writes) text += sound::format_register_write(w);
  EXPECT_EQ(text, "0 0 29 83\n0 1 b4 c0\n896 0 26 c8\n896 0 27 3f\n");
}

TEST(SoundLog, RefusesMalformedLines) {
  // Fields are sample, port, register and value. The rows break one rule each: port 2, a register
  // or value above FF, a missing or extra field, a bad or negative number, and a sample index that
  // falls.
  const char* bad[] = {"0 2 28 00",  "0 0 100 00",  "0 0 28 1ff",
                       "0 0 28",     "0 0 28 00 1", "x 0 28 00",
                       "-1 0 28 00", "0 0 zz 00",   "5 0 28 00\n4 0 28 00"};
  for (const char* text : bad) {
    std::istringstream in(text);
    std::vector<RegisterWrite> writes;
    std::string error = sound::parse_register_log(in, writes);
    EXPECT_NE(error, "") << text;
    // Searching backwards from position 0 can only match at the start, so this is a prefix test.
    EXPECT_EQ(error.rfind("line ", 0), 0u) << error;
  }
  std::istringstream backwards("5 0 28 00\n4 0 28 00\n");
  std::vector<RegisterWrite> writes;
  EXPECT_EQ(sound::parse_register_log(backwards, writes),
            "line 2: the sample index goes backwards");
}

// Builds the value from the highest byte down, so AA D8 00 00 gives 0xD8AA, or 55466. The cast to
// uint8_t stops a char such as AA from sign-extending over the upper bits. The caller must make
// sure that four bytes exist at `at`.
uint32_t le32(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(s[at + i]);
  return v;
}

TEST(SoundOutput, WavHeaderOnFilesAndStreams) {
  const std::vector<int16_t> frames = {1, -1, 32767, -32768};
  for (bool seekable : {true, false}) {
    // This stream can seek in both rounds; only the flag differs.
    std::stringstream out;
    sound::WavWriter w(out, 55466, seekable);
    w.write(frames);
    w.finish();
    const std::string s = out.str();
    ASSERT_EQ(s.size(), 44u + 8);
    EXPECT_EQ(s.substr(0, 4), "RIFF");
    EXPECT_EQ(s.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(le32(s, 24), 55466u);
    // Two channels of two bytes make 4 bytes per frame.
    EXPECT_EQ(le32(s, 28), 55466u * 4);
    EXPECT_EQ(s.substr(36, 4), "data");
    // The RIFF size leaves out its own first 8 bytes: 52 - 8 = 44. Without seeking the header
    // can't be filled in afterwards, so both sizes hold FFFFFFFF.
    EXPECT_EQ(le32(s, 4), seekable ? 44u : 0xFFFFFFFFu);
    EXPECT_EQ(le32(s, 40), seekable ? 8u : 0xFFFFFFFFu);
    EXPECT_EQ(s.substr(44), std::string("\x01\x00\xff\xff\xff\x7f\x00\x80", 8));
  }
}

struct Decoded {
  std::vector<int16_t> frames;
  unsigned rate = 0;
};

// `bytes` carries the buffer's capacity in and the count read out. A short last read still counts
// as data; the next one yields zero and ends the stream.
FLAC__StreamDecoderReadStatus read_cb(const FLAC__StreamDecoder*, FLAC__byte buffer[],
                                      size_t* bytes, void* data) {
  auto* in = static_cast<std::istringstream*>(data);
  in->read(reinterpret_cast<char*>(buffer), static_cast<std::streamsize>(*bytes));
  *bytes = static_cast<size_t>(in->gcount());
  return *bytes ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE
                : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
}

// The decoder's one client pointer is taken by the input stream, so write_cb finds its output
// here. It must be set before decoding, and holds only for that round.
Decoded* g_decoded = nullptr;

FLAC__StreamDecoderWriteStatus write_cb(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                        const FLAC__int32* const buffer[], void*) {
  g_decoded->rate = frame->header.sample_rate;
  for (unsigned i = 0; i < frame->header.blocksize; ++i) {
    // libFLAC hands over one array per channel; pushing left then right restores the interleaving
    // for the comparison. Two channels are assumed.
    g_decoded->frames.push_back(static_cast<int16_t>(buffer[0][i]));
    g_decoded->frames.push_back(static_cast<int16_t>(buffer[1][i]));
  }
  return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

// The failure is non-fatal, so decoding may go on, but the test fails even if the later checks
// pass.
void error_cb(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {
  ADD_FAILURE() << "FLAC decode error";
}

TEST(SoundOutput, FlacDecodesToTheSameSamples) {
  ChipRun run;
  // In algorithm 4 the S2 carrier reaches the left side one sample later than the right, so the
  // sides differ and swapped channels would show.
  fm_voice(run, 0, 4, 5, 0b1111);
  run.w(0x28, key_on_value(0, 0b1111)).render(20000);
  std::vector<int16_t> frames;
  for (size_t i = 0; i < run.left.size(); ++i) {
    frames.push_back(static_cast<int16_t>(run.left[i]));
    frames.push_back(static_cast<int16_t>(run.right[i]));
  }
  for (bool seekable : {true, false}) {
    std::stringstream out;
    {
      sound::FlacWriter w(out, 55466, seekable);
      w.write(frames);
      w.finish();
    }
    std::istringstream in(out.str());
    Decoded decoded;
    g_decoded = &decoded;
    FLAC__StreamDecoder* dec = FLAC__stream_decoder_new();
    // With no seek callbacks the decoder reads straight through, and with no metadata callback the
    // rate is taken from the frame headers.
    ASSERT_EQ(FLAC__stream_decoder_init_stream(dec, read_cb, nullptr, nullptr, nullptr, nullptr,
                                               write_cb, nullptr, error_cb, &in),
              FLAC__STREAM_DECODER_INIT_STATUS_OK);
    EXPECT_TRUE(FLAC__stream_decoder_process_until_end_of_stream(dec));
    FLAC__stream_decoder_delete(dec);
    EXPECT_EQ(decoded.rate, 55466u);
    EXPECT_EQ(decoded.frames, frames);
  }
}

// Collects what a sink receives.
struct Collect : sound::AudioSink {
  std::vector<int16_t> frames;
  bool finished = false;
  void write(std::span<const int16_t> f) override {
    frames.insert(frames.end(), f.begin(), f.end());
  }
  void finish() override { finished = true; }
};

TEST(SoundOutput, ResamplingKeepsLengthAndPitch) {
  ChipRun run;
  fm_voice(run, 0, 7, 0, 0b1000);
  run.w(0x28, key_on_value(0, 0b1000)).render(55467);
  std::vector<int16_t> frames;
  for (size_t i = 0; i < run.left.size(); ++i) {
    frames.push_back(static_cast<int16_t>(run.left[i]));
    frames.push_back(static_cast<int16_t>(run.right[i]));
  }
  for (uint32_t rate : {48000u, 44100u}) {
    Collect c;
    sound::Resampler r(c, rate);
    // Steps count values, not frames: 2000 values are 1000 stereo frames, so a pair is never
    // split. The last block is shorter.
    for (size_t at = 0; at < frames.size(); at += 2 * 1000)
      r.write(
          std::span<const int16_t>(frames).subspan(at, std::min<size_t>(2000, frames.size() - at)));
    r.finish();
    EXPECT_TRUE(c.finished);
    const double expect = 55467.0 * rate / kChipRate;
    EXPECT_NEAR(static_cast<double>(c.frames.size() / 2), expect, 2) << rate;
    std::vector<int> left;
    for (size_t i = 0; i < c.frames.size(); i += 2) left.push_back(c.frames[i]);
    // Cutting 1000 samples from each end keeps the edges of the resampled sound out of the pitch
    // measurement.
    std::vector<int> middle(left.begin() + 1000, left.end() - 1000);
    // The pitch is the one measured at the chip's own rate, so samples passed on without
    // conversion would miss it by the ratio of the rates.
    EXPECT_NEAR(measured_frequency(middle, rate), 261.52, 0.02) << rate;
  }
}

}  // namespace
}  // namespace tavik::test
