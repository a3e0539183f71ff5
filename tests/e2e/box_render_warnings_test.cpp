// A render says what of the song is not heard, one line each, and still ends with 0: the
// parts that the resident driver's build does not play (the test driver carrying the marks
// of the build for YM2203 boards, songs with and without FM 4-6, rhythm and ADPCM parts),
// the sample files the song names that are not in its directory or have no driver, and in
// rip a silent render; rip gives them in the song's rendered line and in its JSON.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/builders/pmd.h"
#include "tests/support/tools.h"

namespace tavik::test {
namespace {

const std::vector<std::string> kNoRom = {"TAVIK_RHYTHM_ROM=", "XDG_DATA_HOME=/nonexistent"};

const std::string kOpnBuild =
    "tavikbox: the resident driver PMD ver.4.8o is the build for YM2203 boards, which plays "
    "FM 1-3 and SSG only: this song's ";
const std::string kNoPpsDriver = "no PPS driver (PDR.COM / PPSDRV.COM) is resident";

std::string driver(const char* name) {
  return std::string(TAVIK_DRIVER_DIR) + "/" + name;
}

// A song using `parts` whose memo table names the PPZ, PPS and PCM files given.
std::vector<uint8_t> song(uint16_t parts, const std::string& ppz = "", const std::string& pps = "",
                          const std::string& pcm = "") {
  PmdSongLayout layout;
  layout.used_parts = parts;
  layout.memos = {ppz, pps, pcm, std::string("A song")};
  return pmd_song(layout);
}

// A saved machine with `pmd` resident and, unless `silent`, a voice its notes sound with.
struct Box {
  explicit Box(const char* pmd, bool silent = false) {
    EXPECT_EQ(t.box({"run", driver(pmd)}).code, 0);
    if (!silent) {
      EXPECT_EQ(t.box({"run", driver("TVOICE.COM")}).code, 0);
    }
  }
  ProcessResult box(const std::vector<std::string>& args) {
    return t.run("tavikbox", args, kNoRom);
  }
  ProcessResult play_render(const std::string& name) {
    return box({"play", name, "--render", "out.wav", "--force", "--seconds", "0.2"});
  }
  Tools t;
};

TEST(BoxRenderWarnings, PartsTheResidentBuildDoesNotPlay) {
  struct Case {
    const char* driver;
    uint16_t parts;
    std::string said;  // what follows "this song's", or nothing
  };
  const Case cases[] = {
      {"TPMDOPN.COM", kPmdAllParts, "FM 4-6, rhythm and ADPCM parts are not heard"},
      {"TPMDOPN.COM", kPmdFm1To3 | kPmdSsgParts, ""},
      {"TPMDOPN.COM", kPmdFm1To3 | 0x0008 /* FM 4 alone */, "FM 4-6 part is not heard"},
      {"TPMDOPN.COM", kPmdSsgParts | kPmdRhythmPart, "rhythm part is not heard"},
      {"TPMDOPN.COM", kPmdFm1To3 | kPmdAdpcmPart | kPmdRhythmPart,
       "rhythm and ADPCM parts are not heard"},
      // A build that carries other marks is taken to play every part.
      {"TPMD.COM", kPmdAllParts, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.driver) + " " + std::to_string(c.parts));
    Box m(c.driver);
    m.t.write_file("song.m", song(c.parts));
    const std::string said = c.said.empty() ? "" : kOpnBuild + c.said + "\n";
    const ProcessResult played = m.play_render("song.m");
    EXPECT_EQ(played.code, 0);
    EXPECT_EQ(played.err, said);
    // A render of the machine as it is says the same.
    const ProcessResult rendered = m.box({"render", "again.wav", "--seconds", "0.2"});
    EXPECT_EQ(rendered.code, 0);
    EXPECT_EQ(rendered.err, said);
  }
}

TEST(BoxRenderWarnings, SampleFilesMissingOrWithoutTheirDriver) {
  const std::string names = "tavikbox: the song names the sample file ";
  struct Case {
    const char* what;
    const char* driver;
    std::vector<uint8_t> song;
    std::string said;
  };
  const Case cases[] = {
      {"PPS beside, no driver", "TPMD.COM", song(kPmdAllParts, "", "voice.pps"),
       names + "voice.pps (PPS), but " + kNoPpsDriver + ": its samples are not heard\n"},
      {"PPS missing, no driver", "TPMD.COM", song(kPmdAllParts, "", "gone.pps"),
       names + "gone.pps (PPS), but it is not in the song's directory and " + kNoPpsDriver + "\n"},
      {"the drum set, looked up as drums.pps", "TPMD.COM", song(kPmdAllParts, "", "PPS02.PPS"),
       names + "PPS02.PPS (PPS, read from drums.pps), but it is not in the song's directory and " +
           kNoPpsDriver + "\n"},
      {"PCM and PPZ beside", "TPMD.COM", song(kPmdAllParts, "voice.pvi", "", "voice.p86"), ""},
      {"PCM and PPZ missing", "TPMD.COM", song(kPmdAllParts, "lost.pvi", "", "lost.p86"),
       names + "lost.pvi (PPZ), but it is not in the song's directory\n" + names +
           "lost.p86 (PCM), but it is not in the song's directory\n"},
      // A build without the ADPCM unit is said not to play that part; its file is not.
      {"PCM missing, build without ADPCM", "TPMDOPN.COM",
       song(kPmdFm1To3 | kPmdAdpcmPart, "", "", "lost.p86"),
       kOpnBuild + "ADPCM part is not heard\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Box m(c.driver);
    for (const char* file : {"voice.pps", "voice.pvi", "voice.p86"}) m.t.write_file(file, {1, 2});
    m.t.write_file("song.m", c.song);
    const ProcessResult r = m.play_render("song.m");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.err, c.said);
  }
  // The files are looked for where the song is, as the player does, not where tavikbox runs.
  Box m("TPMD.COM");
  m.t.write_file("voice.p86", {1, 2});
  std::filesystem::create_directory(m.t.work_dir() / "game");
  m.t.write_file("game/song.m", song(kPmdAllParts, "", "", "voice.p86"));
  const ProcessResult r = m.play_render("game/song.m");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.err, names + "voice.p86 (PCM), but it is not in the song's directory\n");
  // Where the song's directory is not known, only what the machine shows is said.
  const ProcessResult rendered = m.box({"render", "again.wav", "--seconds", "0.2"});
  EXPECT_EQ(rendered.code, 0);
  EXPECT_EQ(rendered.err, "");
}

TEST(BoxRenderWarnings, RipGivesThemWithEachRender) {
  // Without a voice the test driver's notes make no sound: every render is silent.
  Box m("TPMDOPN.COM", /*silent=*/true);
  m.t.write_file("a.m", song(kPmdAllParts, "", "gone.pps"));
  m.t.write_file("b.m", song(kPmdFm1To3 | kPmdSsgParts));
  const std::vector<std::string> a = {
      kOpnBuild.substr(10) + "FM 4-6, rhythm and ADPCM parts are not heard",
      "the song names the sample file gone.pps (PPS), but it is not in the song's directory and " +
          kNoPpsDriver,
      "the render is digitally silent"};
  const std::vector<std::string> b = {"the render is digitally silent"};

  const ProcessResult text =
      m.box({"rip", "--render", "--seconds", "0.2", "a.m", "b.m", "-o", "out"});
  EXPECT_EQ(text.code, 0) << text.err;
  std::string expected = "a.m: rendered -> out/a.m.wav\n";
  for (const std::string& w : a) expected += "    warning: " + w + "\n";
  expected += "b.m: rendered -> out/b.m.wav\n    warning: " + b[0] + "\n";
  EXPECT_NE(text.out.find(expected), std::string::npos) << text.out;

  const ProcessResult json =
      m.box({"rip", "--render", "--json", "--seconds", "0.2", "a.m", "b.m", "-o", "json"});
  EXPECT_EQ(json.code, 0) << json.err;
  const nlohmann::json songs = nlohmann::json::parse(json.out)["songs"];
  EXPECT_EQ(songs[0]["render"]["warnings"], a);
  EXPECT_EQ(songs[1]["render"]["warnings"], b);
}

}  // namespace
}  // namespace tavik::test
