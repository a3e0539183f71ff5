// A render follows the song: the test driver's songs that loop (counted by the driver, or
// not, when only their register writes show the loop) render their intro, the loops asked
// for and the fade; a song that ends stops after it; --seconds is a fixed length. The
// lengths that rip --json and list --length give agree with the renders to within a tick.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/builders/pmd.h"
#include "tests/support/timed_songs.h"
#include "tests/support/tools.h"
#include "tests/support/wav_chunks.h"

namespace tavik::test {
namespace {

const std::vector<std::string> kNoRom = {"TAVIK_RHYTHM_ROM=", "XDG_DATA_HOME=/nonexistent"};
constexpr double kRate = 7'987'200.0 / 144;
constexpr double kTick = kTestDriverTick;
constexpr double kTickMs = kTick / kRate * 1000;

std::string driver(const char* name) {
  return std::string(TAVIK_DRIVER_DIR) + "/" + name;
}

// The left channel of a 16-bit stereo WAV.
// The left channel of a WAV's samples (a render of a song carries its tags in another chunk).
std::vector<int> left_channel(const std::vector<uint8_t>& file) {
  const std::string data = wav_data(std::string(file.begin(), file.end()));
  std::vector<int> v;
  for (size_t i = 0; i + 3 < data.size(); i += 4)
    v.push_back(static_cast<int16_t>(static_cast<uint8_t>(data[i]) |
                                     static_cast<uint8_t>(data[i + 1]) << 8));
  return v;
}

int peak(const std::vector<int>& x, size_t from, size_t to) {
  int p = 0;
  for (size_t i = from; i < to && i < x.size(); ++i) p = std::max(p, std::abs(x[i]));
  return p;
}

class BoxRenderLength : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(t.box({"run", driver("TPMD.COM")}).code, 0);
    ASSERT_EQ(t.box({"run", driver("TVOICE.COM")}).code, 0);
  }
  ProcessResult box(std::vector<std::string> args) { return t.run("tavikbox", args, kNoRom); }
  // Plays `name` into the driver and renders it with `options`; the WAV's left channel.
  std::vector<int> render(const std::string& name, std::vector<std::string> options) {
    std::vector<std::string> args = {"play", name, "--render", "out.wav", "--force"};
    args.insert(args.end(), options.begin(), options.end());
    const ProcessResult r = box(args);
    EXPECT_EQ(r.code, 0) << r.err;
    last_err = r.err;
    return left_channel(t.read_file("out.wav"));
  }
  // What rip --render --json says of the song's length.
  nlohmann::json rip_length(const std::string& name) {
    const ProcessResult r =
        box({"rip", "--render", "--json", "--seconds", "0.1", name, "-o", "rip-" + name});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    return nlohmann::json::parse(r.out)["songs"][0]["render"]["length"];
  }

  Tools t;
  std::string last_err;
};

TEST_F(BoxRenderLength, ALoopingSongPlaysItsIntroTwoLoopsAndTheFade) {
  struct Case {
    const char* name;
    bool uncounted;
    const char* found_by;
  };
  for (const Case& c : {Case{"counted.m", false, "driver"}, Case{"repeats.m", true, "stream"}}) {
    SCOPED_TRACE(c.name);
    t.write_file(c.name, form_song(100, 200, c.uncounted));
    const std::vector<int> left = render(c.name, {});
    EXPECT_EQ(last_err.find("loop was not found"), std::string::npos) << last_err;
    // The intro, two loops and ten seconds' fade, to within a tick (and its rounding: the
    // register stream may show the loop beginning a tick early, where the intro's last tick
    // writes what the loop's last tick writes).
    const double within = c.uncounted ? 1.5 * kTick : kTick;
    const double expected = (100 + 2 * 200) * kTick + 10 * kRate;
    EXPECT_NEAR(static_cast<double>(left.size()), expected, within);
    // Full level up to the fade, half of it halfway through, nothing at the end.
    const size_t fade_start = left.size() - static_cast<size_t>(10 * kRate);
    const int full = peak(left, fade_start - 20000, fade_start);
    EXPECT_GT(full, 1000);
    const int half = peak(left, fade_start + static_cast<size_t>(4.9 * kRate),
                          fade_start + static_cast<size_t>(5.1 * kRate));
    EXPECT_NEAR(half, full / 2, full / 10);
    EXPECT_LT(peak(left, left.size() - 50, left.size()), full / 100);
    // The lengths rip gives, in milliseconds.
    const nlohmann::json length = rip_length(c.name);
    EXPECT_EQ(length["kind"], "loops");
    EXPECT_EQ(length["found_by"], c.found_by);
    EXPECT_NEAR(length["intro_ms"].get<double>(), 100 * kTickMs, within / kTick * kTickMs);
    EXPECT_NEAR(length["loop_ms"].get<double>(), 200 * kTickMs, kTickMs);
  }
}

TEST_F(BoxRenderLength, ASongThatEndsStopsAfterItsLastNote) {
  t.write_file("ends.m", form_song(150, 0));
  const std::vector<int> left = render("ends.m", {});
  EXPECT_EQ(last_err, "");
  // Its 150 ticks and the release of its last note, with no silence after it.
  ASSERT_GT(left.size(), 150 * kTick);
  EXPECT_LT(static_cast<double>(left.size()), 150 * kTick + 2 * kRate);
  EXPECT_NE(left.back(), 0);
  const nlohmann::json length = rip_length("ends.m");
  EXPECT_EQ(length["kind"], "ends");
  EXPECT_EQ(length["loop_ms"], nullptr);
  EXPECT_NEAR(length["intro_ms"].get<double>(), 150 * kTickMs, kTickMs);
}

TEST_F(BoxRenderLength, LoopsFadeAndSecondsChooseTheLength) {
  t.write_file("song.m", form_song(100, 200));
  struct Case {
    std::vector<std::string> options;
    double samples;
    double within;
  };
  const std::vector<Case> cases = {
      {{"--loops", "1", "--fade", "2"}, (100 + 200) * kTick + 2 * kRate, kTick},
      {{"--loops", "3", "--fade", "0"}, (100 + 3 * 200) * kTick, kTick},
      {{"--seconds", "3"}, 3 * kRate, 1},
      {{"--seconds", "3", "--fade", "0"}, 3 * kRate, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options[0] + " " + c.options[1]);
    const std::vector<int> left = render("song.m", c.options);
    EXPECT_NEAR(static_cast<double>(left.size()), c.samples, c.within);
    const bool faded = c.options.back() != "0";
    const int end = peak(left, left.size() - 50, left.size());
    if (faded) {
      EXPECT_LT(end, 100);
    } else {
      EXPECT_GT(end, 1000);  // cut where asked, unfaded
    }
  }
  // Refused: a loop count or fade that is not one.
  for (const auto& [option, value, line] :
       {std::tuple{"--loops", "x", "--loops is a number of loops from 0 to 99, not 'x'"},
        std::tuple{"--loops", "100", "--loops is a number of loops from 0 to 99, not '100'"},
        std::tuple{"--fade", "-1", "--fade is a length in seconds (0 for none), not '-1'"}}) {
    const ProcessResult r = box({"play", "song.m", "--render", "bad.wav", option, value});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, std::string("tavikbox: ") + line + "\n");
    EXPECT_FALSE(std::filesystem::exists(t.work_dir() / "bad.wav"));
  }
}

TEST_F(BoxRenderLength, ListGivesEachSongsLength) {
  t.write_file("loops.m", form_song(100, 200));
  t.write_file("ends.m", form_song(150, 0));
  const std::vector<uint8_t> machine = t.read_file(t.machine_path().string());
  const ProcessResult r = box({"list", "--length", "--json", "loops.m", "ends.m"});
  ASSERT_EQ(r.code, 0) << r.err;
  const nlohmann::json j = nlohmann::json::parse(r.out);
  const nlohmann::json loops = j[0]["songs"][0]["length"], ends = j[1]["songs"][0]["length"];
  EXPECT_EQ(loops["kind"], "loops");
  EXPECT_NEAR(loops["intro_ms"].get<double>(), 100 * kTickMs, kTickMs);
  EXPECT_NEAR(loops["loop_ms"].get<double>(), 200 * kTickMs, kTickMs);
  EXPECT_EQ(ends["kind"], "ends");
  EXPECT_NEAR(ends["intro_ms"].get<double>(), 150 * kTickMs, kTickMs);
  // As text, one line per song; the saved machine is only looked at.
  const ProcessResult text = box({"list", "--length", "loops.m"});
  EXPECT_NE(text.out.find("    length: intro 1.6"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find(" s, loop 3.2"), std::string::npos) << text.out;
  EXPECT_EQ(t.read_file(t.machine_path().string()), machine);
  // Without a genuine driver the length is not known, and says why.
  Tools bare;
  bare.write_file("loops.m", form_song(100, 200));
  const ProcessResult none = bare.box({"list", "--length", "loops.m"});
  EXPECT_EQ(none.code, 0);
  EXPECT_NE(none.out.find("    length: not known: no genuine PMD.COM driver is resident"),
            std::string::npos)
      << none.out;
}

TEST_F(BoxRenderLength, ASilentRenderIsSaid) {
  // The driver is resident but plays nothing.
  const ProcessResult r = box({"render", "out.wav", "--seconds", "0.5"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.err, "tavikbox: the render is digitally silent\n");
  EXPECT_EQ(left_channel(t.read_file("out.wav")).size(), 27733u);
}

}  // namespace
}  // namespace tavik::test
