// The player's command line as a user runs it: the built programs on a saved machine.
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/support/box_expect.h"
#include "tests/support/expect.h"
#include "tests/support/help_screen.h"
#include "tests/support/tools.h"
#include "tests/support/world.h"

namespace tavik::test {
namespace {

using nlohmann::json;

// The driver calls of the last run, as `tavikbox calls --json` shows them. Each call must
// pass in DS and ES what the call before it returned (nothing here stores them).
std::vector<CommandCall> last_calls(Tools& t) {
  std::vector<CommandCall> v;
  // Stays null until the first driver call is seen, so that call has no predecessor to compare DS
  // and ES with.
  json prev;
  for (const json& c : box_calls(t)) {
    // INT 21h calls are dropped before prev is updated, so DS and ES are compared from one driver
    // call to the next even when DOS calls lie between.
    if (c["int"] == 0x21) continue;
    if (!prev.is_null()) {
      EXPECT_EQ(c["in"]["ds"], prev["out"]["ds"]);
      EXPECT_EQ(c["in"]["es"], prev["out"]["es"]);
    }
    // CX, SI and DI are checked here because CommandCall keeps only the interrupt, AX, BX and DX.
    EXPECT_EQ(c["in"]["cx"], 0);
    EXPECT_EQ(c["in"]["si"], 0);
    EXPECT_EQ(c["in"]["di"], 0);
    v.push_back({c["int"].get<uint8_t>(), c["in"]["ax"].get<uint16_t>(),
                 c["in"]["bx"].get<uint16_t>(), c["in"]["dx"].get<uint16_t>()});
    prev = c;
  }
  return v;
}

// Maps each resident's name to its state. Residents sharing a name would fall into one entry,
// which is why callers with several drivers also check the size.
std::map<std::string, std::string> states(Tools& t) {
  const json status = box_status(t);
  std::map<std::string, std::string> s;
  for (const json& res : status["residents"]) s[res["name"]] = res["state"];
  return s;
}

TEST(FrontCommands, HelpScreenBytes) {
  Tools t;
  ProcessResult none = t.tavik({});
  EXPECT_EQ(none.code, 0);
  EXPECT_EQ(none.out, banner() + help_screen());

  // Text after /? is ignored, unlike /s, which must stand alone; the output has to match the run
  // without arguments byte for byte.
  ProcessResult prefixed = t.tavik({"/?xyz"});
  EXPECT_EQ(prefixed.code, 0);
  EXPECT_EQ(prefixed.out, none.out);
}

TEST(FrontCommands, StopAndFadeEveryDriver) {
  Tools t;
  for (const char* name : {"pmd", "trpschrn", "mdrv98", "mmdr", "fmp2"}) box_load(t, {name});

  // Both letter cases run on the same machine, so the second pass also shows that drivers already
  // stopped get the same calls again.
  for (const char* arg : {"/s", "/S"}) {
    ProcessResult r = t.tavik({arg});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, banner());
    // BX and DX carry over between calls: the 3 set for INT F1h is still in BX at the end, while
    // DX falls to 0 from the first INT 7Eh call on.
    EXPECT_EQ(last_calls(t), (std::vector<CommandCall>{{0x60, 0x0100, 0, 0},
                                                       {0xF1, 0x0000, 3, 3},
                                                       {0xF2, 0x0300, 3, 3},
                                                       {0xD2, 0x0000, 3, 3},
                                                       {0x7E, 0x0000, 3, 0},
                                                       {0x7E, 0x0003, 3, 0},
                                                       {0xD2, 0x0000, 3, 0}}));
    const auto now = states(t);
    // Without the size check an empty map would let the loop below pass without testing a thing.
    EXPECT_EQ(now.size(), 5u);
    for (auto& [name, state] : now) EXPECT_EQ(state, "stopped") << name;
  }

  // The fade runs on the drivers stopped above, with no reload, and must move all five from
  // stopped to fading.
  ProcessResult r = t.tavik({"/f"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, banner());
  // Fading makes six calls where stopping made seven, because INT 7Eh is called once here instead
  // of twice.
  EXPECT_EQ(last_calls(t), (std::vector<CommandCall>{{0x60, 0x0205, 0, 0},
                                                     {0xF1, 0x0000, 3, 1},
                                                     {0xF2, 0x0200, 3, 1},
                                                     {0xD2, 0x1209, 3, 1},
                                                     {0x7E, 0x0006, 3, 0x10},
                                                     {0xD2, 0x1008, 3, 0x10}}));
  const auto now = states(t);
  EXPECT_EQ(now.size(), 5u);
  for (auto& [name, state] : now) EXPECT_EQ(state, "fading") << name;

  // An option must be the whole argument.
  r = t.tavik({"/sx"});
  EXPECT_EQ(r.code, 6);
  EXPECT_EQ(r.out, banner() + red("指定ファイル /sx が見つかりません"));
  // The call list covers only the latest run, so it is empty here in spite of the stops and fades
  // before.
  EXPECT_TRUE(last_calls(t).empty());
}

TEST(FrontCommands, FmxAndAnMmdrThatAnswersZero) {
  Tools t;
  box_load(t, {"fmx"});
  box_load(t, {"mmdr", "--answer", "0"});
  ProcessResult r = t.tavik({"/s"});
  EXPECT_EQ(r.code, 0);
  // With the answer 0, function 0000h on INT 7Eh is called a second time with DX = 1, and that 1
  // is still in DX for 0003h. The stop test above, which sets no answer, expects 0000h just once.
  EXPECT_EQ(last_calls(t), (std::vector<CommandCall>{{0x60, 0x0100, 0, 0},
                                                     {0x60, 0x0F00, 0, 0},
                                                     {0x7E, 0x0000, 0, 0},
                                                     {0x7E, 0x0000, 0, 1},
                                                     {0x7E, 0x0003, 0, 1}}));
  EXPECT_EQ(states(t)["fmx"], "stopped");
}

// Stopping or fading with no driver loaded is no error: the banner is printed, the exit code is 0
// and no call is made.
TEST(FrontCommands, NoDriverResident) {
  Tools t;
  for (const char* arg : {"/s", "/f"}) {
    ProcessResult r = t.tavik({arg});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, banner());
    EXPECT_TRUE(last_calls(t).empty());
  }
}

TEST(FrontCommands, FplaySongNumber) {
  Tools t;
  box_load(t, {"fplay"});
  // 65548 is 65536 + 12, so it wraps to 12 in 16 bits and must behave exactly like the plain 12,
  // down to AX = 000Ch in the second call.
  for (const char* arg : {"12", "65548"}) {
    ProcessResult r = t.tavik({arg});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, banner() + green("fplay.com の曲番号指定(0～255)を確認しました") +
                         resident_line("FPLAY.COM") + "\n" +
                         yellow("データファイルの 12 番を演奏します"));
    EXPECT_EQ(last_calls(t),
              (std::vector<CommandCall>{{0x7F, 0x0300, 0, 0}, {0x7F, 0x000C, 0, 0}}));
  }
  // These fall outside 0 to 255 or are not plain numbers, so each is taken as a file name and ends
  // with code 6. 256 fails where 65548 passes, since it is still 256 after the 16-bit wrap.
  for (const char* arg : {"256", "-1", "12.m"}) {
    ProcessResult r = t.tavik({arg});
    EXPECT_EQ(r.code, 6) << arg;
    EXPECT_EQ(r.out, banner() + red(std::string("指定ファイル ") + arg + " が見つかりません"));
  }
}

TEST(FrontCommands, FilesByName) {
  Tools t;
  // Plain text matches no music format, so files that exist end with code 1, apart from the 6 for
  // a file that is not found.
  const std::vector<uint8_t> text = {'n', 'o', 't', ' ', 'm', 'u', 's', 'i', 'c', '\n'};
  t.write_file("MUSIC.BIN", text);
  t.write_file("アB.M", text);

  ProcessResult r = t.tavik({"Missing.M"});
  EXPECT_EQ(r.code, 6);
  // The message shows the name in lower case, although it was typed with a capital.
  EXPECT_EQ(r.out, banner() + red("指定ファイル missing.m が見つかりません"));

  r = t.tavik({"MUSIC.BIN"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, banner() + unsupported_line("music.bin"));

  // The host's UTF-8 argument reaches the player as Shift-JIS; "ア" (83h 41h) keeps its
  // second byte and the DOS layer finds the file regardless of the ASCII case.
  r = t.tavik({"アB.M"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, banner() + unsupported_line("アb.m"));
}

}  // namespace
}  // namespace tavik::test
