// A packed PMD song bank played with the built programs: PMD.COM and its PCM driver made
// resident with tavikbox, the song and the sample file it asks for loaded, the calls, the
// status and what the drivers hold.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/builders/pmd.h"
#include "tests/support/box_expect.h"
#include "tests/support/expect.h"
#include "tests/support/tools.h"
#include "tests/support/world.h"

namespace tavik::test {
namespace {

using nlohmann::json;

TEST(PmdBankE2e, PlaysSongTwoWithItsSamples) {
  Tools t;
  box_load(t, {"pmd"});
  box_load(t, {"pps"});

  PmdSongLayout layout;
  layout.body = 1200;
  layout.memos = pmd_memos("voice.pps", {"Song two", "Someone"});
  const auto song = pmd_song(layout);
  const PmdBank bank = pmd_packed_bank({pmd_song(400, 1), song, pmd_song(600, 3)});
  const auto samples = pps_samples(900, 5);
  t.write_file("bank.pmd", bank.file);
  t.write_file("voice.pps", samples);

  const ProcessResult r = t.tavik({"bank.pmd", "2"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out,
            banner() + archive_line() + data_line("PMD.COM") + resident_line("PMD.COM stand-in") +
                "\n" + transfer_line("bank.pmd", bank.song_bytes(2).size()) + "\n" +
                green("SSGPCMドライバー対応環境を確認しました") +
                transfer_line("voice.pps", samples.size()) + "\n" +
                "\x1b[36mTitle    : Song two\x1b[37m\n" + "\x1b[36mComposer : Someone\x1b[37m\n");

  // The driver calls in order: buffer, stop, name field, PPS state, sample name, sample
  // buffer, stop, start, memo texts 1 to 3.
  const ProcessResult calls = t.box({"calls", "--json"});
  ASSERT_EQ(calls.code, 0) << calls.err;
  std::vector<std::pair<int, int>> driver_calls;
  for (const json& c : json::parse(calls.out))
    if (c["int"] != 0x21) driver_calls.emplace_back(c["int"], c["in"]["ax"]);
  const std::vector<std::pair<int, int>> expected = {{0x60, 0x0600}, {0x60, 0x0100}, {0x60, 0x2100},
                                                     {0x60, 0x1700}, {0x60, 0x1DFF}, {0x64, 0x0400},
                                                     {0x60, 0x0100}, {0x60, 0x0000}, {0x60, 0x1D01},
                                                     {0x60, 0x1D02}, {0x60, 0x1D03}};
  EXPECT_EQ(driver_calls, expected);

  const json status = box_status(t);
  for (const json& res : status["residents"]) {
    EXPECT_EQ(res["state"], "playing") << res["name"];
    if (res["name"] == "pmd") {
      EXPECT_EQ(res["bytes"], song.size());
      EXPECT_EQ(res["file"], "bank.pmd");
    }
  }

  EXPECT_EQ(box_dump(t, "pmd"), song);
  EXPECT_EQ(box_dump(t, "pps"), samples);
}

TEST(PmdBankE2e, MissingSampleFileLeavesTheSongUnstarted) {
  Tools t;
  box_load(t, {"pmd"});
  box_load(t, {"pps"});
  PmdSongLayout layout;
  layout.memos = pmd_memos("PPS02.PPS", {"Drums"});
  const auto song = pmd_song(layout);
  const ProcessResult r = t.play("song.m", song);
  EXPECT_EQ(r.code, 6);
  EXPECT_TRUE(r.out.ends_with(red("要求された drums.pps が見つかりません"))) << r.out;
  EXPECT_EQ(box_resident(t, "pmd")["state"], "stopped");
}

}  // namespace
}  // namespace tavik::test
