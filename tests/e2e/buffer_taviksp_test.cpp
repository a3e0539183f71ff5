// taviksp and the player's buffer option as built programs on one saved machine: the
// resident copy outlives its run, and removal stops the drivers that play from it.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/support/tools.h"
#include "tests/support/world.h"

namespace tavik::test {
namespace {

using nlohmann::json;

std::string taviksp_banner() {
  return "\x1b[36m" + sj("taviksp : tavik 用ミュージックバッファアロケータ ver1.2e") +
         "\x1b[37m\r\n\r\n";
}

std::string installed(unsigned bytes) {
  return "\x1b[32m" + sj("taviksp.exe (int78/7ah) が常駐しました") + "\r\n" +
         std::to_string(bytes) + " \x1b[32m" + sj("バイトの演奏バッファが確保されました") +
         "\x1b[37m\r\n";
}

json status(Tools& t) {
  const ProcessResult r = t.box({"status", "--json"});
  EXPECT_EQ(r.code, 0) << r.err;
  return json::parse(r.out);
}

void load(Tools& t, const std::vector<std::string>& args) {
  std::vector<std::string> full{"load"};
  full.insert(full.end(), args.begin(), args.end());
  const ProcessResult r = t.box(full);
  ASSERT_EQ(r.code, 0) << r.err;
}

TEST(TavikspProgram, StaysResidentBetweenRunsAndRemovesItselfOnTheSecond) {
  Tools t;
  ProcessResult r = t.taviksp({"65520"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, taviksp_banner() + installed(65520));
  EXPECT_EQ(status(t)["buffer"]["bytes"], 65520);

  r = t.taviksp({});
  EXPECT_EQ(r.code, 3);
  EXPECT_EQ(r.out, taviksp_banner() + "\x1b[32m" + sj("taviksp.exe の常駐を解除しました") +
                       "\x1b[37m\r\n");
  EXPECT_TRUE(status(t)["buffer"].is_null());

  r = t.taviksp({"100"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, taviksp_banner() + installed(96));
  EXPECT_EQ(status(t)["buffer"]["bytes"], 96);
}

TEST(TavikspProgram, RemovalStopsItsDriversInItsOwnOrderPassingRegistersOn) {
  Tools t;
  load(t, {"nax"});
  load(t, {"mmdr", "--answer", "2"});  // not 01h: MMDR gets its second stop call
  load(t, {"naru"});
  ASSERT_EQ(t.taviksp({}).code, 0);
  ASSERT_EQ(t.taviksp({}).code, 3);

  const ProcessResult c = t.box({"calls", "--json"});
  ASSERT_EQ(c.code, 0) << c.err;
  std::vector<json> calls;
  for (const json& call : json::parse(c.out))
    if (call["int"] != 0x21) calls.push_back(call);

  struct Expected {
    int int_no, ax, dx;
  };
  // NARU before NAX, unlike the player's stop walk; the DX that MMDR's stop stores last
  // goes on to the Remove call.
  const Expected expected[] = {{0x70, 0x0200, 0}, {0x60, 0x0200, 0}, {0x7E, 0x0000, 0},
                               {0x7E, 0x0000, 1}, {0x7E, 0x0003, 1}, {0x78, 0x0400, 1}};
  ASSERT_EQ(calls.size(), std::size(expected));
  for (size_t i = 0; i < calls.size(); ++i) {
    const json& in = calls[i]["in"];
    EXPECT_EQ(calls[i]["int"], expected[i].int_no) << i;
    EXPECT_EQ(in["ax"], expected[i].ax) << i;
    EXPECT_EQ(in["dx"], expected[i].dx) << i;
    // Nothing clears the register block: inputs persist, DS and ES come from the last
    // call's results (zero before the first).
    const json prev_in =
        i == 0 ? json{{"bx", 0}, {"cx", 0}, {"si", 0}, {"di", 0}} : calls[i - 1]["in"];
    const json prev_out = i == 0 ? json{{"ds", 0}, {"es", 0}} : calls[i - 1]["out"];
    for (const char* reg : {"bx", "cx", "si", "di"}) EXPECT_EQ(in[reg], prev_in[reg]) << i << reg;
    for (const char* reg : {"ds", "es"}) EXPECT_EQ(in[reg], prev_out[reg]) << i << reg;
  }

  const json s = status(t);
  EXPECT_TRUE(s["buffer"].is_null());
  for (const json& resident : s["residents"]) EXPECT_EQ(resident["state"], "stopped") << resident;
}

TEST(TavikspProgram, PlayerClearsTheBufferOnlyWhenItIsResident) {
  Tools t;
  ProcessResult r = t.tavik({"/bfclr"});
  EXPECT_EQ(r.code, 3);
  EXPECT_EQ(r.out, banner() + red("このデータの演奏には taviksp.exe の常駐が必要です"));

  ASSERT_EQ(t.taviksp({}).code, 0);
  r = t.tavik({"/bfclr"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, banner() + green("バッファプログラム taviksp ver.1.2e の常駐を確認しました"));
  ASSERT_EQ(t.box({"dump", "taviksp", "buffer.out"}).code, 0);
  EXPECT_EQ(t.read_file("buffer.out"), std::vector<uint8_t>(65520, 0));
}

}  // namespace
}  // namespace tavik::test
