// Genuine programs that go wrong, with the built tools: the test programs (assembled with
// nasm from tests/drivers) raise divide errors, write the ROM area, break the memory
// arena, free a resident's memory, poll a port for ever, loop and repeat without end.
// Each ends as DOS would end it or as a guest fault naming the program, with the saved
// machine unchanged, and never takes the host down.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/tools.h"

namespace tavik::test {
namespace {

std::string driver(const char* name) {
  return std::string(TAVIK_DRIVER_DIR) + "/" + name;
}

std::vector<uint8_t> machine_bytes(const Tools& t) {
  return t.read_file(t.machine_path().string());
}

TEST(GuestFaultsE2e, DivideErrorsEndTheProgramAsDosDoes) {
  // Division by zero, quotients too large for their register (those the processor
  // library would divide on the host included), 16 and 32 bits, registers and memory.
  for (const char* form : {"z", "i", "m", "a", "e", "s"}) {
    SCOPED_TRACE(form);
    Tools t;
    const ProcessResult r = t.box({"run", driver("TDIV.COM"), form});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "\r\nDivide overflow\r\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(t.box({"status"}).out, "nothing is resident\n");
  }
  // A program's own handler gets the exception through the vector table, with the
  // faulting instruction as its return address.
  Tools t;
  EXPECT_EQ(t.box({"run", driver("TDIV.COM"), "h"}).code, 3);
}

std::vector<std::string> entries(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(GuestFaultsE2e, ADivideErrorInAResidentsHandlerIsAGuestFault) {
  Tools t;
  ASSERT_EQ(t.box({"run", driver("TDIV.COM"), "r"}).code, 0);
  const std::vector<uint8_t> machine = machine_bytes(t);
  // Outputs that the render would replace stay as they were, and nothing is left beside them.
  t.write_file("out.wav", {'o', 'l', 'd'});
  t.write_file("out.log", {'l', 'o', 'g'});
  const std::vector<std::string> before = entries(t.work_dir());
  const ProcessResult r =
      t.box({"render", "out.wav", "--seconds", "1", "--keep", "--force", "--log", "out.log"});
  EXPECT_EQ(r.code, 125);
  EXPECT_EQ(t.read_file("out.wav"), (std::vector<uint8_t>{'o', 'l', 'd'}));
  EXPECT_EQ(t.read_file("out.log"), (std::vector<uint8_t>{'l', 'o', 'g'}));
  EXPECT_EQ(entries(t.work_dir()), before);
  EXPECT_TRUE(r.err.starts_with("tavikbox: TDIV.COM stopped at ")) << r.err;
  EXPECT_NE(r.err.find(": a divide error (a division by zero, or a quotient too large for its "
                       "register); the saved machine is unchanged\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(machine_bytes(t), machine);
}

// A fault line with the program's segment (where DOS loaded it, which moves with the
// length of its path in its environment) shown as "PSP".
std::string with_psp_shown(std::string line) {
  const size_t at = line.find(" at ");
  if (at != std::string::npos && line.size() >= at + 9 && line[at + 8] == ':')
    line.replace(at + 4, 4, "PSP");
  return line;
}

struct Hostile {
  const char* program;
  std::vector<std::string> args;
  bool after_tpmd;   // runs with TPMD.COM resident
  std::string says;  // the whole line, after the prefix
};

TEST(GuestFaultsE2e, HostileProgramsEndWithALineNamingThemAndTheMachineUnchanged) {
  // The fifth case polls for a timer flag with the timer stopped: it stands for any
  // program that waits on a port for something that never comes.
  const Hostile cases[] = {
      {"TBAD.COM",
       {"loop"},
       false,
       "TBAD.COM stopped at PSP:0166: it did not return within 5.0 s of machine time"},
      {"TBAD.COM",
       {"spin"},
       false,
       "TBAD.COM stopped at PSP:0175: a string instruction repeated 4294967295 times would "
       "not end within 5.0 s of machine time"},
      {"TBAD.COM",
       {"mcb"},
       false,
       "TBAD.COM damaged DOS's memory arena (the memory control block at 0100h is broken)"},
      {"TBAD.COM",
       {"free"},
       true,
       "after TBAD.COM, INT 14h points into memory that no program owns (freed under a "
       "resident, or left hooked at the program's end)"},
      {"TWAIT.COM", {}, false, "TWAIT.COM waits at PSP:0103 for bit 0 of port 188h"},
  };
  for (const Hostile& c : cases) {
    SCOPED_TRACE(c.program + std::string(" ") + (c.args.empty() ? "" : c.args[0]));
    Tools t;
    ASSERT_EQ(t.box({"reset"}).code, 0);
    if (c.after_tpmd) {
      ASSERT_EQ(t.box({"run", driver("TPMD.COM")}).code, 0);
    }
    const std::vector<uint8_t> machine = machine_bytes(t);
    std::vector<std::string> args = {"run", driver(c.program)};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ProcessResult r = t.box(args);
    EXPECT_EQ(r.code, 125);
    EXPECT_EQ(with_psp_shown(r.err), "tavikbox: " + c.says + "; the saved machine is unchanged" +
                                         (c.args == std::vector<std::string>{"mcb"}
                                              ? " (`tavikbox reset` makes a fresh one)\n"
                                              : "\n"));
    EXPECT_EQ(machine_bytes(t), machine);
  }
}

TEST(GuestFaultsE2e, TheRomAreaIgnoresGuestWrites) {
  Tools t;
  ASSERT_EQ(t.box({"run", driver("TBAD.COM"), "rom"}).code, 0);
  // The machine's own code there still runs: a driver installs and serves its timer.
  ASSERT_EQ(t.box({"run", driver("TPMD.COM")}).code, 0);
  const ProcessResult r = t.box({"render", "out.wav", "--seconds", "1"});
  EXPECT_EQ(r.code, 0) << r.err;
}

TEST(GuestFaultsE2e, UnloadRefusesAResidentThatAnotherChainsInto) {
  Tools t;
  ASSERT_EQ(t.box({"run", driver("TPMD.COM")}).code, 0);
  ASSERT_EQ(t.box({"run", driver("TCHAIN.COM"), "60"}).code, 0);
  // Each shows the vectors that point into it now.
  const std::string status = t.box({"status"}).out;
  EXPECT_TRUE(status.starts_with("TPMD.COM: INT 14h, segment ")) << status;
  EXPECT_NE(status.find("\nTCHAIN.COM: INT 60h, segment "), std::string::npos) << status;
  const std::vector<uint8_t> machine = machine_bytes(t);
  const ProcessResult r = t.box({"unload", "TPMD.COM"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err,
            "tavikbox: TPMD.COM cannot be unloaded: TCHAIN.COM chains into it on INT 60h; "
            "unload TCHAIN.COM first\n");
  EXPECT_EQ(machine_bytes(t), machine);
  EXPECT_EQ(t.box({"unload", "TCHAIN.COM"}).code, 0);
  EXPECT_EQ(t.box({"unload", "TPMD.COM"}).code, 0);
  EXPECT_EQ(t.box({"status"}).out, "nothing is resident\n");
}

TEST(GuestFaultsE2e, ProgramNamesAreShownReadably) {
  Tools t;
  const std::filesystem::path odd = t.work_dir() / "\x1b[2JT\nP.COM";
  std::filesystem::copy_file(driver("TCHAIN.COM"), odd);
  ASSERT_EQ(t.box({"run", odd.string()}).code, 0);
  const std::string status = t.box({"status"}).out;
  EXPECT_TRUE(status.starts_with("TP.COM: INT 21h, segment ")) << status;
  const std::string mem = t.box({"mem"}).out;
  EXPECT_NE(mem.find("  tp\n"), std::string::npos) << mem;
  EXPECT_EQ(mem.find('\x1b'), std::string::npos) << mem;

  const std::filesystem::path bad = t.work_dir() / "\x1b[31mBAD\r.COM";
  std::filesystem::copy_file(driver("TBAD.COM"), bad);
  const ProcessResult r = t.box({"run", bad.string(), "opcode"});
  EXPECT_EQ(r.code, 125);
  EXPECT_TRUE(r.err.starts_with("tavikbox: BAD.COM stopped at ")) << r.err;
}

TEST(GuestFaultsE2e, RunOutputEndsItsLinesAsTheConsoleDoes) {
  struct Case {
    const char* console;
    std::vector<std::string> run;
    std::string out;
  };
  const Case cases[] = {
      {"sjis", {driver("TPMD.COM")}, "TPMD: resident on INT 60h\r\n"},
      {"plain", {driver("TPMD.COM")}, "TPMD: resident on INT 60h\n"},
      {"utf8", {driver("TPMD.COM")}, "TPMD: resident on INT 60h\n"},
      {"sjis", {driver("TDIV.COM"), "t"}, "no line end\r\n"},
      {"plain", {driver("TDIV.COM"), "t"}, "no line end\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.console) + " " + c.run[0]);
    Tools t;
    std::vector<std::string> args = {"run"};
    args.insert(args.end(), c.run.begin(), c.run.end());
    const ProcessResult r = t.run("tavikbox", args, {std::string("TAVIK_CONSOLE=") + c.console});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
  }
}

}  // namespace
}  // namespace tavik::test
