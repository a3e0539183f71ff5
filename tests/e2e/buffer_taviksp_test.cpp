// taviksp and the player's buffer option as built programs on one saved machine: the
// resident copy outlives its run, and removal stops the drivers that play from it.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/support/box_expect.h"
#include "tests/support/expect.h"
#include "tests/support/tools.h"
#include "tests/support/world.h"

namespace tavik::test {
namespace {

using nlohmann::json;

TEST(TavikspProgram, StaysResidentBetweenRunsAndRemovesItselfOnTheSecond) {
  Tools t;
  ProcessResult r = t.taviksp({"65520"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, taviksp_banner() + taviksp_installed(65520));
  EXPECT_EQ(box_status(t)["buffer"]["bytes"], 65520);

  r = t.taviksp({});
  EXPECT_EQ(r.code, 3);
  EXPECT_EQ(r.out, taviksp_banner() + taviksp_removed());
  EXPECT_TRUE(box_status(t)["buffer"].is_null());

  r = t.taviksp({"100"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, taviksp_banner() + taviksp_installed(96));
  EXPECT_EQ(box_status(t)["buffer"]["bytes"], 96);
}

TEST(TavikspProgram, RemovalStopsItsDriversInItsOwnOrderPassingRegistersOn) {
  Tools t;
  box_load(t, {"nax"});
  box_load(t, {"mmdr", "--answer", "2"});  // not 01h: MMDR gets its second stop call
  box_load(t, {"naru"});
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

  const json s = box_status(t);
  EXPECT_TRUE(s["buffer"].is_null());
  for (const json& resident : s["residents"]) EXPECT_EQ(resident["state"], "stopped") << resident;
}

TEST(TavikspProgram, PlayerClearsTheBufferOnlyWhenItIsResident) {
  Tools t;
  ProcessResult r = t.tavik({"/bfclr"});
  EXPECT_EQ(r.code, 3);
  EXPECT_EQ(r.out, banner() + need_buffer_line());

  ASSERT_EQ(t.taviksp({}).code, 0);
  r = t.tavik({"/bfclr"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, banner() + buffer_line());
  ASSERT_EQ(t.box({"dump", "taviksp", "buffer.out"}).code, 0);
  EXPECT_EQ(t.read_file("buffer.out"), std::vector<uint8_t>(65520, 0));
}

}  // namespace
}  // namespace tavik::test
