// PCM samples for PDR.COM / PPSDRV.COM: the sample file a song asks for (finish_pmd_song)
// and .pps sample data (row 46).
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/builders/pmd.h"
#include "tests/support/world.h"
#include "tests/unit/pmd_test_util.h"

namespace tavik::test {
namespace {

const std::string kSsgPcm = green("SSGPCMドライバー対応環境を確認しました");

std::vector<uint8_t> song_asking_for(const std::string& sample_file) {
  PmdSongLayout layout;
  layout.memos = pmd_memos(sample_file, {"With samples"});
  return pmd_song(layout);
}

std::vector<uint8_t> sample_buffer(World& w, size_t count) {
  return w.machine.mem.read_vector(FarPtr(w.record("pps").buffer_segment, 0),
                                   static_cast<uint32_t>(count));
}

// The song asks for its sample file with AH=1Dh AL=FFh; the PCM driver gets it plainly or,
// for "PPS02.PPS", unpacked from drums.pps.
TEST(PmdSamples, SampleFileTheSongAsksFor) {
  const auto plain = pps_samples(700, 1);
  const auto drums = pps_samples(1500, 2);
  const auto drums_packed = pps_packed(drums);
  struct Case {
    std::string request;
    std::string shown;          // the name in the sample transfer line
    size_t moved;               // bytes the transfer reports
    std::vector<uint8_t> held;  // what the PCM driver holds
  };
  const Case cases[] = {
      {"voice.pps", "voice.pps", plain.size(), plain},
      {"PPS02.PPS", "drums.pps", drums_packed.size(), drums},
      {"pps02.pps", "pps02.pps", plain.size(), plain},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    World w{"pmd", "pps"};
    const auto song = song_asking_for(c.request);
    w.write_file("song.m", song);
    w.write_file("voice.pps", plain);
    w.write_file("pps02.pps", plain);
    w.write_file("drums.pps", drums_packed);
    const RunResult r = w.tavik({"song.m"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, banner() + pmd_lines() + "\n" + transfer_line("song.m", song.size()) + "\n" +
                         kSsgPcm + transfer_line(c.shown, c.moved) + memo_block({"With samples"}));
    EXPECT_EQ(w.record("pmd").song, song);
    EXPECT_EQ(w.record("pmd").state, "playing");
    EXPECT_EQ(w.record("pps").song, c.held);
    EXPECT_EQ(sample_buffer(w, c.held.size()), c.held);
    // The buffer, the stop, the name, the PPS state, the sample name, (the second stop of
    // the sample transfer,) the start, two memo calls.
    EXPECT_EQ(ah_of(calls_on(w.machine, 0x60)),
              (std::vector<int>{0x06, 0x01, 0x21, 0x17, 0x1D, 0x01, 0x00, 0x1D, 0x1D}));
    EXPECT_EQ(ah_of(calls_on(w.machine, 0x64)), std::vector<int>{0x04});
  }
}

// A missing sample file ends the run after the song is in PMD's buffer, before the start.
// A name with a drive, a directory or ".." is never looked for outside the current
// directory: it is game data that may only name a file there, so it is not found.
TEST(PmdSamples, MissingSampleFileEndsBeforeTheStart) {
  struct Case {
    std::string request, reported;
  };
  // A name with a directory or a drive is no plain name in the current directory: it is
  // not found there, though sub/voice.pps exists.
  const Case cases[] = {
      {"voice.pps", "voice.pps"},
      {"PPS02.PPS", "drums.pps"},
      {"..\\voice.pps", "..\\voice.pps"},
      {"sub\\voice.pps", "sub\\voice.pps"},
      {"sub/voice.pps", "sub/voice.pps"},
      {"c:voice.pps", "c:voice.pps"},
      {"..", ".."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    World w{"pmd", "pps"};
    std::filesystem::create_directories(w.dir() / "sub");
    w.write_file("sub/voice.pps", pps_samples(100));
    const auto song = song_asking_for(c.request);
    const RunResult r = w.play("song.m", song);
    EXPECT_EQ(r.code, 6);
    EXPECT_EQ(r.out, banner() + pmd_lines() + "\n" + transfer_line("song.m", song.size()) + "\n" +
                         kSsgPcm + red("要求された " + c.reported + " が見つかりません"));
    EXPECT_EQ(w.record("pmd").state, "stopped");
    EXPECT_EQ(w.machine.mem.read_vector(FarPtr(w.record("pmd").buffer_segment, 0),
                                        static_cast<uint32_t>(song.size())),
              song);
    EXPECT_EQ(ah_of(calls_on(w.machine, 0x60)), (std::vector<int>{0x06, 0x01, 0x21, 0x17, 0x1D}));
  }
}

// Without a working PCM driver no sample file is looked for; an empty name asks for none.
TEST(PmdSamples, NoSampleWithoutPcmDriverOrName) {
  struct Case {
    std::string what;
    bool pps;
    std::string request;
  };
  const Case cases[] = {{"no PCM driver", false, "voice.pps"}, {"no name", true, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    World w{"pmd"};
    if (c.pps) w.load("pps");
    const auto song = song_asking_for(c.request);
    const RunResult r = w.play("song.m", song);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, banner() + pmd_lines() + "\n" + transfer_line("song.m", song.size()) +
                         (c.pps ? "\n" + kSsgPcm : "") + memo_block({"With samples"}));
    EXPECT_EQ(w.record("pmd").state, "playing");
    EXPECT_TRUE(calls_on(w.machine, 0x64).empty());
  }
}

TEST(PpsData, UnpacksIntoTheSampleBufferWithoutStarting) {
  const auto samples = pps_samples(2000, 3);
  const auto file = pps_packed(samples);
  for (bool old : {false, true}) {
    SCOPED_TRACE(old ? "older PMD.COM" : "current PMD.COM");
    World w{{"pmd", old ? std::map<std::string, std::string>{{"old", ""}}
                        : std::map<std::string, std::string>{}},
            "pps"};
    const RunResult r = w.play("kit.pps", file);
    EXPECT_EQ(r.code, 0);
    // An older PMD.COM has no name text; what stands at 0081h (its command tail's CR) shows.
    const std::string name = old ? "\r" : kPmdText;
    EXPECT_EQ(r.out, banner() + green("PDR.COM / PPSDRV.COM のサンプリングデータを確認しました") +
                         resident_line(name) + "\n" + transfer_line("kit.pps", file.size()));
    EXPECT_EQ(sample_buffer(w, samples.size()), samples);
    // What the sample driver holds (and `tavikbox dump pps` writes) is exactly the samples.
    EXPECT_EQ(w.record("pps").song, samples);
    EXPECT_EQ(ah_of(calls_on(w.machine, 0x60)), (std::vector<int>{0x17, 0x01}));
    EXPECT_EQ(ah_of(calls_on(w.machine, 0x64)), std::vector<int>{0x04});
    EXPECT_EQ(w.record("pmd").state, "stopped");
  }
}

TEST(PpsData, Failures) {
  const auto file = pps_packed(pps_samples(300, 4));
  struct Case {
    std::string what;
    bool pmd, pps;
    std::string tail;
    int code;
  };
  const Case cases[] = {
      {"no PMD.COM", false, true, missing_line("PMD.COM"), 2},
      {"no PCM driver", true, false,
       resident_line(kPmdText) + "\n" + red("PDR / PPSDRV が動作していません"), 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    World w;
    if (c.pmd) w.load("pmd");
    if (c.pps) w.load("pps");
    const RunResult r = w.play("kit.pps", file);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.out,
              banner() + green("PDR.COM / PPSDRV.COM のサンプリングデータを確認しました") + c.tail);
    EXPECT_TRUE(calls_on(w.machine, 0x64).empty());
  }
}

}  // namespace
}  // namespace tavik::test
