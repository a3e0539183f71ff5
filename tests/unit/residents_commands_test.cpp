// Every stand-in answers the player's stop and fade commands, and a call it does not know
// changes nothing.
#include <gtest/gtest.h>

#include <string>

#include "residents/standin.h"
#include "tests/support/world.h"

namespace tavik::test {
namespace {

struct CommandCase {
  std::string name;
  std::map<std::string, std::string> options;
  std::string after_fade = "fading";
};

// GoogleTest prints the parameter of a failing case through this. The options are left out, so
// rows of the same driver, such as the two for mmdr, differ only by their index in the test name.
std::ostream& operator<<(std::ostream& os, const CommandCase& c) {
  return os << c.name;
}

const CommandCase kCases[] = {
    {"pmd"},
    {"mmd"},
    {"mmdr"},
    {"mmdr", {{"answer", "0"}}},
    {"fmx"},
    {"music70"},
    {"music60"},
    // Its fade command is the same call as its stop.
    {"music68", {}, "stopped"},
    {"trpschrn"},
    {"play5"},
    {"play5", {{"mark", "music"}}},
    {"mdrv98"},
    {"fplay"},
    {"cmd"},
    {"bgmdrv"},
    {"bgmdrv", {{"vector", "68"}}},
    {"nax"},
    {"nax", {{"mark", "2f"}}},
    {"mint"},
    {"fmp"},
    {"fmp2"},
    {"fmp3"},
    {"naru"},
    {"sari"},
    {"ms"},
    {"emi"},
    {"play6"},
    {"hmm"},
    {"mbmus"},
    {"mbmus", {{"at", "3"}}},
};

class StandinCommands : public ::testing::TestWithParam<CommandCase> {};

TEST_P(StandinCommands, StopAndFade) {
  const CommandCase& c = GetParam();
  World w{{c.name, c.options}};
  EXPECT_EQ(w.record(c.name).state, "idle");

  RunResult stop = w.tavik({"/s"});
  EXPECT_EQ(stop.code, 0);
  EXPECT_EQ(w.record(c.name).state, "stopped");
  // This has to be compared before the next run, while `run_serial` still belongs to the stop.
  EXPECT_EQ(w.record(c.name).stop_run, w.machine.run_serial);

  RunResult fade = w.tavik({"/f"});
  EXPECT_EQ(fade.code, 0);
  EXPECT_EQ(w.record(c.name).state, c.after_fade);
}

TEST_P(StandinCommands, UnknownCallChangesNothing) {
  const CommandCase& c = GetParam();
  World w{{c.name, c.options}};
  // A copy, so the loop walks a vector list that the calls below cannot alter.
  const ResidentRecord before = w.record(c.name);
  for (uint8_t v : before.vectors) {
    Regs r;
    // FFFFh in the general registers stands for a call no driver knows. DS and ES get another
    // value, so a handler that mixes them up with the others also shows in the comparison.
    r.ax = r.bx = r.cx = r.dx = r.si = r.di = 0xFFFF;
    r.ds = r.es = 0x1234;
    const Regs in = r;
    w.machine.interrupt(v, r);
    EXPECT_EQ(std::tie(r.ax, r.bx, r.cx, r.dx, r.si, r.di, r.ds, r.es, r.flags),
              std::tie(in.ax, in.bx, in.cx, in.dx, in.si, in.di, in.ds, in.es, in.flags));
  }
  const ResidentRecord& after = w.record(c.name);
  EXPECT_EQ(after.state, "idle");
  EXPECT_TRUE(after.song.empty());
  EXPECT_EQ(after.file, std::nullopt);
}

// The prefix makes this suite All/StandinCommands, so the plain TEST below can use the name
// StandinCommands without the parameterised fixture.
INSTANTIATE_TEST_SUITE_P(All, StandinCommands, ::testing::ValuesIn(kCases));

// The MMDR stop asks AX=0000h first and looks at the AL it returns (--answer).
TEST(StandinCommands, MmdrAnswersInAl) {
  for (int answer : {1, 0, 7}) {
    World w{{"mmdr", {{"answer", std::to_string(answer)}}}};
    // Both calls must give the configured answer: with 7, AX=0004h comes back as 0007h. Answer 0
    // shows that a zero is returned as such and not replaced by a default.
    for (uint16_t ax : {0x0000, 0x0004}) {
      Regs r;
      r.ax = ax;
      w.machine.interrupt(0x7E, r);
      EXPECT_EQ(r.al(), answer) << "AX=" << ax;
      EXPECT_EQ(r.ah(), 0);
    }
  }
}

}  // namespace
}  // namespace tavik::test
