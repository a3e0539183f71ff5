// tavikbox render as a user runs it: the timer-driven test driver made resident with
// `tavikbox run`, a voice set by a loader, a song started by `tavik`, and the machine's
// time run forward into a WAV whose notes are found at the driver's pitches by their
// spectrum; the register log that --log writes replays to the same samples; --keep goes on
// where the song stopped; and without a genuine driver the render is refused. `play
// --render` and `rip --render` play songs into the genuine driver and render them in one
// command, to the same samples as playing and rendering by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "sound/register_log.h"
#include "tests/builders/fmp.h"
#include "tests/builders/pmd.h"
#include "tests/support/tools.h"
#include "tests/support/wav_chunks.h"

namespace tavik::test {
namespace {

constexpr double kRate = 7'987'200.0 / 144;

std::string as_string(const std::vector<uint8_t>& b) {
  return std::string(b.begin(), b.end());
}

// The samples of a WAV, as bytes.
std::string samples_of(const std::vector<uint8_t>& wav) {
  return wav_data(std::string(wav.begin(), wav.end()));
}

// The left channel of a 16-bit stereo WAV.
std::vector<double> left_channel(const std::string& file) {
  const std::string wav = wav_data(file);
  std::vector<double> v;
  for (size_t i = 0; i + 3 < wav.size(); i += 4)
    v.push_back(
        static_cast<int16_t>(static_cast<uint8_t>(wav[i]) | static_cast<uint8_t>(wav[i + 1]) << 8));
  return v;
}

std::vector<sound::RegisterWrite> read_log(const std::string& text) {
  std::istringstream in(text);
  std::vector<sound::RegisterWrite> writes;
  EXPECT_EQ(sound::parse_register_log(in, writes), "");
  return writes;
}

// The power at `hz` of a Hann-windowed stretch (Goertzel).
double power_at(const std::vector<double>& x, size_t from, size_t to, double hz) {
  const double w = 2 * std::numbers::pi * hz / kRate, c = 2 * std::cos(w);
  double s1 = 0, s2 = 0;
  const double n = static_cast<double>(to - from);
  for (size_t i = from; i < to; ++i) {
    const double hann = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * (i - from) / n);
    const double s = x[i] * hann + c * s1 - s2;
    s2 = s1;
    s1 = s;
  }
  return s1 * s1 + s2 * s2 - c * s1 * s2;
}

// The strongest frequency of a stretch between 50 and 2,000 Hz, to a tenth of a hertz.
double peak_hz(const std::vector<double>& x, size_t from, size_t to) {
  double best = 50, best_power = -1;
  for (double f = 50; f <= 2000; f += 2)
    if (const double p = power_at(x, from, to, f); p > best_power) best = f, best_power = p;
  const double coarse = best;
  for (double f = coarse - 2; f <= coarse + 2; f += 0.1)
    if (const double p = power_at(x, from, to, f); p > best_power) best = f, best_power = p;
  return best;
}

// What the test driver plays on its tick k: the F-number from the song's bytes at
// k & 0FFEh (high bits from the first, block 0) on channel 1.
unsigned driver_fnum(const std::vector<uint8_t>& song, unsigned tick) {
  const unsigned at = tick & 0x0FFE;
  return (song[at] & 7u) << 8 | song[at + 1];
}

// A voice of multiple 15 at block 0 sounds at F-number x 15 x rate / 2^21.
double pitch_of(unsigned fnum) {
  return fnum * 15.0 * kRate / (1 << 21);
}

struct Tick {
  uint64_t sample;
  unsigned fnum;
};

// The driver's ticks in a render's log: each key-on of channel 1, with the F-number that
// the writes before it left. The writes at sample 0 are the chip's settings at the start
// (a note held then is keyed on again there), not a tick.
std::vector<Tick> ticks_in(const std::vector<sound::RegisterWrite>& log) {
  std::vector<Tick> ticks;
  unsigned high = 0, fnum = 0;
  for (const sound::RegisterWrite& w : log) {
    if (w.port != 0 || w.sample == 0) continue;
    if (w.reg == 0xA4) high = w.value;
    if (w.reg == 0xA0) fnum = (high & 7u) << 8 | w.value;
    if (w.reg == 0x28 && w.value == 0xF0) ticks.push_back({w.sample, fnum});
  }
  return ticks;
}

class BoxRender : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(t.box({"run", driver("TPMD.COM")}).code, 0);
    const ProcessResult voice = t.box({"run", driver("TVOICE.COM")});
    ASSERT_EQ(voice.code, 0) << voice.err;
    t.write_file("song.m", song);
    const ProcessResult play = t.tavik({"song.m"});
    ASSERT_EQ(play.code, 0) << play.err;
  }
  ProcessResult render(std::vector<std::string> args) {
    args.insert(args.begin(), "render");
    return t.run("tavikbox", args, kNoRom);
  }

  Tools t;
  std::vector<uint8_t> song = pmd_song(300, 7);
};

TEST_F(BoxRender, PlaysTheDriversNotesAtTheirPitches) {
  const std::vector<uint8_t> machine = t.read_file(t.machine_path().string());
  const ProcessResult r =
      render({"song.wav", "--seconds", "1", "--fade", "0", "--log", "song.log"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");  // no terminal: no progress line
  const std::vector<double> left = left_channel(as_string(t.read_file("song.wav")));
  ASSERT_EQ(left.size(), 55467u);
  // The driver served its timer all second long: one tick every 896 samples, each
  // playing the note its song bytes give.
  const std::vector<Tick> ticks = ticks_in(read_log(as_string(t.read_file("song.log"))));
  ASSERT_EQ(ticks.size(), 61u);
  for (size_t k = 0; k < ticks.size(); ++k) {
    EXPECT_EQ(ticks[k].fnum, driver_fnum(song, static_cast<unsigned>(k + 1))) << "tick " << k;
    if (k > 0) {
      EXPECT_EQ(ticks[k].sample - ticks[k - 1].sample, 896u) << "tick " << k;
    }
  }
  // Each note, from its tick up to the next change, sounds at its pitch.
  int heard = 0;
  for (size_t k = 0; k + 1 < ticks.size();) {
    size_t end = k + 1;
    while (end < ticks.size() && ticks[end].fnum == ticks[k].fnum) ++end;
    if (end == ticks.size()) break;
    const double expected = pitch_of(ticks[k].fnum);
    if (expected >= 200) {
      const double found = peak_hz(left, ticks[k].sample + 32, ticks[end].sample);
      EXPECT_NEAR(found, expected, expected * 0.01) << "F-number " << ticks[k].fnum;
      ++heard;
    }
    k = end;
  }
  EXPECT_GE(heard, 10);
  // Without --keep the saved machine is as it was.
  EXPECT_EQ(t.read_file(t.machine_path().string()), machine);
}

// The driver waits for the board's BUSY before each write, as on a real board: a tick's
// writes (27h, A4h, A0h, 28h) come at least 204 master clocks apart, not all at once.
TEST_F(BoxRender, TheDriversWritesWaitForBusy) {
  ASSERT_EQ(render({"song.wav", "--seconds", "0.2", "--log", "song.log"}).code, 0);
  std::vector<uint64_t> tick;
  int ticks = 0;
  for (const sound::RegisterWrite& w : read_log(as_string(t.read_file("song.log")))) {
    if (w.sample == 0) continue;  // the settings at the start
    if (w.reg == 0x27) tick.clear();
    tick.push_back(w.sample);
    if (w.reg != 0x28) continue;
    ASSERT_EQ(tick.size(), 4u);
    for (size_t i = 1; i < tick.size(); ++i) EXPECT_GE(tick[i], tick[i - 1] + 1);
    EXPECT_GE(tick.back() - tick.front(), 3 * 204 / 144);
    ++ticks;
  }
  EXPECT_GE(ticks, 10);
}

TEST_F(BoxRender, ItsLogReplaysToTheSameSamples) {
  ASSERT_EQ(render({"song.wav", "--seconds", "0.5", "--fade", "0", "--log", "song.log"}).code, 0);
  const ProcessResult r =
      t.run("tavikbox", {"replay", "song.log", "replay.wav", "--seconds", "0.5"}, kNoRom);
  ASSERT_EQ(r.code, 0) << r.err;
  const std::vector<uint8_t> rendered = t.read_file("song.wav");
  ASSERT_GT(rendered.size(), 44u + 4 * 27000);
  // The saved machine records no titles: the render has no tags, and is byte for byte
  // what the replay writes.
  EXPECT_EQ(t.read_file("replay.wav"), rendered);
  // Standard output carries the same samples (with the streaming sizes).
  const ProcessResult piped = render({"-", "--seconds", "0.5", "--fade", "0"});
  ASSERT_EQ(piped.code, 0) << piped.err;
  EXPECT_EQ(wav_le32(piped.out, 4), 0xFFFFFFFFu);
  EXPECT_TRUE(wav_data(piped.out) == samples_of(rendered));
}

TEST_F(BoxRender, KeepGoesOnWhereTheSongStopped) {
  const std::vector<uint8_t> machine = t.read_file(t.machine_path().string());
  ASSERT_EQ(render({"a.wav", "--seconds", "0.5", "--keep", "--log", "a.log"}).code, 0);
  EXPECT_NE(t.read_file(t.machine_path().string()), machine);
  ASSERT_EQ(render({"b.wav", "--seconds", "0.5", "--log", "b.log"}).code, 0);
  const std::vector<Tick> a = ticks_in(read_log(as_string(t.read_file("a.log"))));
  const std::vector<Tick> b = ticks_in(read_log(as_string(t.read_file("b.log"))));
  ASSERT_FALSE(a.empty());
  ASSERT_FALSE(b.empty());
  // The second render's first tick is the one after the first render's last, a tick's
  // time after it.
  EXPECT_EQ(b[0].fnum, driver_fnum(song, static_cast<unsigned>(a.size() + 1)));
  const double a_samples = left_channel(as_string(t.read_file("a.wav"))).size();
  EXPECT_NEAR(a_samples - a.back().sample + b[0].sample, 896, 1);
}

// The chip's whole state is saved with the machine: renders with --keep in pieces give the
// samples of one render of their total length, bit for bit.
TEST_F(BoxRender, KeptPiecesEqualOneRender) {
  const std::vector<uint8_t> machine = t.read_file(t.machine_path().string());
  ASSERT_EQ(render({"whole.wav", "--seconds", "1", "--fade", "0"}).code, 0);
  const std::string whole = as_string(t.read_file("whole.wav")).substr(44);
  // 0.3 + 0.45 + 0.25 s: 16640 + 24960 + 13867 samples = 55467.
  std::string pieces;
  for (const char* seconds : {"0.3", "0.45", "0.25"}) {
    ASSERT_EQ(render({"piece.wav", "--seconds", seconds, "--fade", "0", "--keep", "--force"}).code,
              0);
    pieces += as_string(t.read_file("piece.wav")).substr(44);
  }
  ASSERT_EQ(pieces.size(), whole.size());
  EXPECT_TRUE(pieces == whole);
  // The machine without the pieces still renders the whole.
  t.write_file(t.machine_path().string(), machine);
  ASSERT_EQ(render({"again.wav", "--seconds", "1", "--fade", "0"}).code, 0);
  EXPECT_EQ(as_string(t.read_file("again.wav")).substr(44), whole);
}

// The 86 board's PCM unit is saved whole, its FIFO and frame clock with it: a sine played
// through it and rendered with --keep in pieces gives the samples of one render.
TEST(BoxRenderPcm, KeptPiecesEqualOneRender) {
  Tools t;
  const ProcessResult installed = t.box({"run", driver("TPCM86.COM"), "/P"});
  ASSERT_EQ(installed.code, 0) << installed.err;
  auto render = [&](std::vector<std::string> args) {
    args.insert(args.begin(), "render");
    return t.run("tavikbox", args, kNoRom);
  };
  ASSERT_EQ(render({"whole.wav", "--seconds", "1", "--fade", "0"}).code, 0);
  const std::string whole = as_string(t.read_file("whole.wav")).substr(44);
  // The sine is heard all through.
  const std::vector<double> left = left_channel(as_string(t.read_file("whole.wav")));
  ASSERT_EQ(left.size(), 55467u);
  EXPECT_GT(*std::max_element(left.end() - 1000, left.end()), 10'000);
  std::string pieces;
  for (const char* seconds : {"0.3", "0.45", "0.25"}) {
    ASSERT_EQ(render({"piece.wav", "--seconds", seconds, "--fade", "0", "--keep", "--force"}).code,
              0);
    pieces += as_string(t.read_file("piece.wav")).substr(44);
  }
  ASSERT_EQ(pieces.size(), whole.size());
  EXPECT_TRUE(pieces == whole);
}

// A program run between two renders does not silence the chip: the second render goes on
// from the first one's last sample, with no jump where they meet.
TEST_F(BoxRender, RenderFadeRenderJoins) {
  ASSERT_EQ(render({"a.wav", "--seconds", "0.4", "--fade", "0", "--keep"}).code, 0);
  ASSERT_EQ(t.tavik({"/f"}).code, 0);
  ASSERT_EQ(render({"b.wav", "--seconds", "0.4", "--fade", "0"}).code, 0);
  const std::vector<double> a = left_channel(as_string(t.read_file("a.wav")));
  const std::vector<double> b = left_channel(as_string(t.read_file("b.wav")));
  ASSERT_FALSE(a.empty());
  ASSERT_FALSE(b.empty());
  // The note sounds across the join, and its step there is no larger than the biggest
  // step within the last tick before it.
  double largest = 0;
  for (size_t i = a.size() - 896; i + 1 < a.size(); ++i)
    largest = std::max(largest, std::abs(a[i + 1] - a[i]));
  EXPECT_GT(largest, 0);
  EXPECT_LE(std::abs(b[0] - a.back()), largest);
  // A chip started afresh would be silent until the driver's next key-on.
  double heard = 0;
  for (size_t i = 0; i < 100; ++i) heard = std::max(heard, std::abs(b[i]));
  EXPECT_GT(heard, largest / 2);
}

TEST(BoxRenderRefusal, NeedsAGenuineDriver) {
  const char* kLine =
      "tavikbox: render needs a genuine driver resident (tavikbox run GAME/DRIVER.COM, then "
      "tavik SONG): the stand-ins make no sound\n";
  // Nothing resident; a stand-in; a genuine program that ran and ended.
  const std::vector<std::vector<std::string>> setups = {{}, {"load", "pmd"}, {"run"}};
  for (const std::vector<std::string>& setup : setups) {
    Tools t;
    if (setup == std::vector<std::string>{"run"}) {
      ASSERT_EQ(t.box({"run", driver("TVOICE.COM")}).code, 0);
    } else if (!setup.empty()) {
      ASSERT_EQ(t.box(setup).code, 0);
    }
    const ProcessResult r = t.box({"render", "out.wav", "--seconds", "1"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, kLine);
    EXPECT_FALSE(std::filesystem::exists(t.work_dir() / "out.wav"));
  }
}

// The test driver and its voice resident, nothing playing yet.
class BoxPlayRender : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(t.box({"run", driver("TPMD.COM")}).code, 0);
    ASSERT_EQ(t.box({"run", driver("TVOICE.COM")}).code, 0);
    t.write_file("song.m", pmd_song(300, 7));
    t.write_file("other.m", pmd_song(500, 9));
    t.write_file("song.opi", fmp_song(FmpSongLayout{}));
  }
  ProcessResult box(std::vector<std::string> args) { return t.run("tavikbox", args, kNoRom); }
  // Plays and renders by hand, from the machine as it is now, leaving it as it was.
  std::vector<uint8_t> by_hand(const std::string& song, const std::string& seconds) {
    const std::vector<uint8_t> machine = t.read_file(t.machine_path().string());
    EXPECT_EQ(t.tavik({song}).code, 0);
    EXPECT_EQ(box({"render", "hand.wav", "--seconds", seconds, "--force"}).code, 0);
    std::vector<uint8_t> wav = t.read_file("hand.wav");
    t.write_file(t.machine_path().string(), machine);
    return wav;
  }

  Tools t;
};

TEST_F(BoxPlayRender, PlaysIntoTheGenuineDriverAndRendersIt) {
  const std::vector<uint8_t> machine = t.read_file(t.machine_path().string());
  const std::vector<uint8_t> expected = by_hand("song.m", "1");
  const ProcessResult r = box({"play", "song.m", "--render", "song.wav", "--seconds", "1"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out.rfind("tavikbox: nothing to load; already resident: TPMD.COM\n", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("song.m"), std::string::npos);
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(samples_of(t.read_file("song.wav")) == samples_of(expected));
  // The saved machine holds the song from its start: a render now gives the same samples.
  ASSERT_EQ(box({"render", "again.wav", "--seconds", "1"}).code, 0);
  EXPECT_EQ(t.read_file("again.wav"), expected);
  // On standard output the samples come alone; what the run says goes to standard error.
  t.write_file(t.machine_path().string(), machine);
  const ProcessResult piped = box({"play", "song.m", "--render", "-", "--seconds", "1"});
  ASSERT_EQ(piped.code, 0) << piped.err;
  EXPECT_EQ(piped.out.substr(0, 4), "RIFF");
  EXPECT_TRUE(wav_data(piped.out) == samples_of(expected));
  EXPECT_NE(piped.err.find("already resident: TPMD.COM"), std::string::npos);
  // Without --render too, the genuine driver on the PMD vectors is the song's driver.
  const ProcessResult plain = box({"play", "other.m"});
  ASSERT_EQ(plain.code, 0) << plain.err;
  EXPECT_EQ(plain.out.rfind("tavikbox: nothing to load; already resident: TPMD.COM\n", 0), 0u);
  EXPECT_EQ(box({"status"}).out.find("pmd:"), std::string::npos);
}

TEST_F(BoxPlayRender, RefusesWhatNoGenuineDriverPlays) {
  const std::vector<uint8_t> machine = t.read_file(t.machine_path().string());
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const std::vector<Case> cases = {
      // The FMP song's driver is only a stand-in here: nothing is loaded or played.
      {{"play", "song.opi", "--render", "out.wav"},
       "tavikbox: no genuine FMP.COM(Standard) driver is resident (tavikbox run "
       "GAME/DRIVER.COM): the stand-ins make no sound\n"},
      {{"play", "song.m", "--render", "out.wav", "--rate", "8000"},
       "tavikbox: --rate is 55466, 48000 or 44100, not '8000'\n"},
      {{"play", "song.m", "--render", "out.wav", "--seconds", "0"},
       "tavikbox: --seconds is a length in seconds up to 21600, not '0'\n"},
  };
  for (const Case& c : cases) {
    const ProcessResult r = box(c.args);
    EXPECT_EQ(r.code, 1) << c.args[1];
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(std::filesystem::exists(t.work_dir() / "out.wav"));
    EXPECT_EQ(t.read_file(t.machine_path().string()), machine);
  }
  // With nothing genuine resident, the render's own refusal, before anything is loaded.
  Tools fresh;
  fresh.write_file("song.m", pmd_song(300, 7));
  const ProcessResult r = fresh.run("tavikbox", {"play", "song.m", "--render", "out.wav"}, kNoRom);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err,
            "tavikbox: render needs a genuine driver resident (tavikbox run GAME/DRIVER.COM, then "
            "tavik SONG): the stand-ins make no sound\n");
  EXPECT_EQ(fresh.box({"status"}).out.find("pmd"), std::string::npos);
}

TEST_F(BoxPlayRender, RipRendersEverySongBesideIt) {
  const std::vector<uint8_t> song = by_hand("song.m", "0.5"), other = by_hand("other.m", "0.5");
  const std::vector<uint8_t> machine = t.read_file(t.machine_path().string());
  const ProcessResult r =
      box({"rip", "--render", "--seconds", "0.5", "song.m", "other.m", "song.opi", "-o", "out"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(samples_of(t.read_file("out/song.m.wav")) == samples_of(song));
  EXPECT_TRUE(samples_of(t.read_file("out/other.m.wav")) == samples_of(other));
  EXPECT_FALSE(std::filesystem::exists(t.work_dir() / "out/song.opi.wav"));
  // The songs themselves are ripped as without --render; the renders are told in song order.
  EXPECT_EQ(t.read_file("out/song.m"), pmd_song(300, 7));
  EXPECT_NE(
      r.out.find("song.m: rendered -> out/song.m.wav\nother.m: rendered -> out/other.m.wav\n"),
      std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("    not rendered: no genuine FMP.COM(Standard) driver is resident"),
            std::string::npos);
  EXPECT_NE(r.out.find("ripped 3 songs into out, rendered 2, 1 not rendered\n"), std::string::npos)
      << r.out;
  EXPECT_EQ(t.read_file(t.machine_path().string()), machine);
  // Rendered files are never replaced without --force.
  const ProcessResult again = box({"rip", "--render", "--seconds", "0.5", "song.m", "-o", "out"});
  EXPECT_EQ(again.code, 1);
  EXPECT_NE(again.out.find("out/song.m already exists (--force replaces it)"), std::string::npos)
      << again.out;
  const ProcessResult forced =
      box({"rip", "--render", "--force", "--seconds", "0.5", "song.m", "-o", "out"});
  ASSERT_EQ(forced.code, 0) << forced.out;
  EXPECT_TRUE(samples_of(t.read_file("out/song.m.wav")) == samples_of(song));
  // A render that cannot be written fails the rip, and says where.
  std::filesystem::create_directories(t.work_dir() / "other/song.m.wav");
  const ProcessResult blocked =
      box({"rip", "--render", "--seconds", "0.5", "song.m", "-o", "other"});
  EXPECT_EQ(blocked.code, 1);
  EXPECT_NE(blocked.out.find("song.m: render failed: other/song.m.wav is a directory\n"),
            std::string::npos)
      << blocked.out;
  // --format flac names and writes FLAC renders.
  ASSERT_EQ(
      box({"rip", "--render", "--format", "flac", "--seconds", "0.5", "song.m", "-o", "flac"}).code,
      0);
  EXPECT_EQ(as_string(t.read_file("flac/song.m.flac")).substr(0, 4), "fLaC");
}

TEST(BoxRipRender, NeedsAGenuineDriver) {
  Tools t;
  t.write_file("song.m", pmd_song(300, 7));
  const ProcessResult r = t.box({"rip", "--render", "song.m", "-o", "out"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err,
            "tavikbox: render needs a genuine driver resident (tavikbox run GAME/DRIVER.COM, then "
            "tavik SONG): the stand-ins make no sound\n");
  EXPECT_FALSE(std::filesystem::exists(t.work_dir() / "out"));
}

}  // namespace
}  // namespace tavik::test
