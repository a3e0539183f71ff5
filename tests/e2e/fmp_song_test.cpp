// FMP.COM songs with the built programs: by name from a plain file, from memory out of a
// LIB archive.
#include <gtest/gtest.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/builders/fmp.h"
#include "tests/support/tools.h"
#include "tests/support/world.h"

namespace tavik::test {
namespace {

using nlohmann::json;

const std::string kRule(80, '-');

std::string hex8(size_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "%08zx\n", v);
  return b;
}

json resident(Tools& t, const std::string& name) {
  const ProcessResult status = t.box({"status", "--json"});
  EXPECT_EQ(status.code, 0) << status.err;
  const json parsed = json::parse(status.out);
  for (const json& res : parsed["residents"])
    if (res["name"] == name) return res;
  return json();
}

std::vector<int> fmp_calls(Tools& t) {
  const ProcessResult calls = t.box({"calls", "--json"});
  EXPECT_EQ(calls.code, 0) << calls.err;
  std::vector<int> ax;
  for (const json& c : json::parse(calls.out))
    if (c["int"] == 0xD2) ax.push_back(c["in"]["ax"]);
  return ax;
}

TEST(FmpSongE2e, ByNameWithItsComment) {
  Tools t;
  ASSERT_EQ(t.box({"load", "fmp", "--revision", "a"}).code, 0);
  FmpSongSpec layout;
  layout.comment = fmp_comment({"First", "Second", "Third", "Fourth"});
  const auto song = fmp_song(layout);
  t.write_file("song.opi", song);

  const ProcessResult r = t.tavik({"song.opi"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out,
            banner() + green("FMP.COM(Standard) のシーケンスデータを確認しました") +
                green("音源ドライバー FMP.COM ver4.27a の常駐を確認しました") + "\n" +
                yellow("選択データ song.opi " + std::to_string(song.size()) + " バイト転送完了") +
                "\n" + kRule + "\x1b[37mFirst\rSecond\rThird\r\n\x1b[37m" + kRule + "\n");
  EXPECT_EQ(fmp_calls(t), (std::vector<int>{0x0000, 0x0002}));
  const json fmp = resident(t, "fmp");
  EXPECT_EQ(fmp["state"], "playing");
  // The driver was told the song's full path on drive C:, the host's root.
  const std::string work = t.work_dir().string();
  std::string dos = "c:" + work + "/song.opi";
  for (char& ch : dos)
    if (ch == '/') ch = '\\';
  EXPECT_EQ(fmp["file"], dos);
  ASSERT_EQ(t.box({"dump", "fmp", "out.bin"}).code, 0);
  EXPECT_EQ(t.read_file("out.bin"), song);
}

TEST(FmpSongE2e, LibEntryFromMemory) {
  Tools t;
  ASSERT_EQ(t.box({"load", "fmp", "--version", "700"}).code, 0);
  FmpSongSpec layout;
  layout.extend = true;
  layout.comment = {0x00};
  const auto song = fmp_song(layout);
  t.write_file("game.lib",
               lib_archive({{"INTRO.OPI", std::vector<uint8_t>(20, 0x41)}, {"SONG.OPI", song}}));
  const ProcessResult r = t.tavik({"game.lib", "2"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out,
            banner() + green("分解可能なファイルを認識しました") + "00000054\n" +
                hex8(song.size()) + green("FMP.COM(Extend) のシーケンスデータを確認しました") +
                green("音源ドライバー FMP.COM ver7.00 の常駐を確認しました") + "\n" +
                yellow("選択データ SONG.OPI " + std::to_string(song.size()) + " バイト転送完了"));
  EXPECT_EQ(fmp_calls(t), (std::vector<int>{0x0000, 0x0003}));
  ASSERT_EQ(t.box({"dump", "fmp", "out.bin"}).code, 0);
  EXPECT_EQ(t.read_file("out.bin"), song);
}

}  // namespace
}  // namespace tavik::test
