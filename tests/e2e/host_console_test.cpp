// How the built programs show a DOS program's output on the host: colours on a terminal
// (under a pseudo-terminal) ending at the terminal's own default, no escape byte into a
// pipe, the settings that choose, and game text made readable and harmless.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/builders/fmp.h"
#include "tests/builders/pmd.h"
#include "tests/support/tools.h"

extern char** environ;

namespace tavik::test {
namespace {

// Runs a built program with its standard output and error on a pseudo-terminal (output
// processing off, so the bytes are the program's own), in the tools' working directory on
// their machine, with `env` ("NAME=value") added to an environment without TAVIK_ or
// NO_COLOR settings.
ProcessResult run_on_terminal(Tools& t, const std::string& program,
                              const std::vector<std::string>& args,
                              const std::vector<std::string>& env = {}) {
  std::vector<std::string> envs;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view s = *e;
    if (!s.starts_with("TAVIK_") && !s.starts_with("NO_COLOR=")) envs.emplace_back(s);
  }
  envs.push_back("TAVIK_MACHINE=" + t.machine_path().string());
  envs.insert(envs.end(), env.begin(), env.end());
  std::vector<char*> envp;
  for (std::string& s : envs) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> argv_s{std::string(TAVIK_BIN_DIR) + "/" + program};
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& s : argv_s) argv.push_back(s.data());
  argv.push_back(nullptr);
  const std::string cwd = t.work_dir().string();

  termios raw{};
  cfmakeraw(&raw);
  int master = -1;
  const pid_t pid = ::forkpty(&master, nullptr, &raw, nullptr);
  if (pid < 0) throw std::runtime_error("forkpty: " + std::string(std::strerror(errno)));
  if (pid == 0) {
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ProcessResult r;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(master, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // EIO once the program has ended and closed its side
    r.out.append(buf, static_cast<size_t>(n));
  }
  ::close(master);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

// The text without its colour escapes.
std::string without_colours(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\x1b' && i + 1 < s.size() && s[i + 1] == '[') {
      i = s.find('m', i);
      if (i == std::string::npos) break;
      continue;
    }
    out.push_back(s[i]);
  }
  return out;
}

// Whether the last colour escape leaves the terminal at its defaults.
bool ends_at_default(const std::string& s) {
  const size_t last = s.rfind("\x1b[");
  if (last == std::string::npos) return true;
  const std::string tail = s.substr(last, s.find('m', last) + 1 - last);
  return tail == "\x1b[0m" || tail == "\x1b[39m";
}

// A PMD song with one title in the PC-98's own half-width ASCII (lead byte 85h, row 9):
// "= Prologue =".
std::string prologue_in_row_9() {
  std::string s;
  for (char c : std::string("= Prologue =")) {
    if (c == ' ') {
      s.push_back(' ');
      continue;
    }
    const int cell = c - 0x21;
    s.push_back('\x85');
    s.push_back(static_cast<char>(cell < 63 ? 0x40 + cell : 0x41 + cell));
  }
  return s;
}

class HostConsole : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(t.box({"load", "pmd"}).code, 0);
    PmdSongLayout layout;
    layout.memos = pmd_memos("", {prologue_in_row_9(), "\x1b[2J\x1b[1;1HSomeone\x07"});
    t.write_file("song.m", pmd_song(layout));
  }
  Tools t;
};

TEST_F(HostConsole, OnATerminalColoursEndAtTheDefaultAndThroughAPipeThereAreNone) {
  const ProcessResult sjis = t.tavik({"song.m"});
  ASSERT_EQ(sjis.code, 0) << sjis.err;
  ASSERT_NE(sjis.out.find("\x1b[37m"), std::string::npos);

  const ProcessResult tty = run_on_terminal(t, "tavik", {"song.m"});
  EXPECT_EQ(tty.code, 0) << tty.out;
  EXPECT_NE(tty.out.find("\x1b[36mTavik v3.2b"), std::string::npos) << tty.out;
  EXPECT_EQ(tty.out.find("\x1b[37m"), std::string::npos) << tty.out;
  EXPECT_TRUE(ends_at_default(tty.out)) << tty.out;

  // Into a pipe: the same text, and no escape byte at all.
  const ProcessResult piped = t.run("tavik", {"song.m"}, {"TAVIK_CONSOLE="});
  EXPECT_EQ(piped.code, 0);
  EXPECT_EQ(piped.err, "");
  EXPECT_EQ(piped.out.find('\x1b'), std::string::npos) << piped.out;
  EXPECT_EQ(piped.out, without_colours(tty.out));

  // NO_COLOR on a terminal is plain; utf8 by name keeps the colours into a pipe.
  EXPECT_EQ(run_on_terminal(t, "tavik", {"song.m"}, {"NO_COLOR=1"}).out, piped.out);
  EXPECT_EQ(t.run("tavik", {"song.m"}, {"TAVIK_CONSOLE=utf8"}).out, tty.out);
  EXPECT_EQ(t.run("tavik", {"song.m"}, {"TAVIK_CONSOLE=utf8", "NO_COLOR=1"}).out, tty.out);
  EXPECT_EQ(run_on_terminal(t, "tavik", {"song.m"}, {"TAVIK_CONSOLE=sjis"}).out, sjis.out);
}

TEST_F(HostConsole, AnUnknownSettingIsWarnedAboutOnceAndTheDefaultUsed) {
  const ProcessResult piped = t.run("tavik", {"song.m"}, {"TAVIK_CONSOLE=bogus"});
  EXPECT_EQ(piped.code, 0);
  EXPECT_EQ(piped.err, "tavik: TAVIK_CONSOLE=bogus is not utf8, plain or sjis; using plain\n");
  EXPECT_EQ(piped.out, t.run("tavik", {"song.m"}, {"TAVIK_CONSOLE=plain"}).out);
  const ProcessResult sp = t.run("taviksp", {"/?"}, {"TAVIK_CONSOLE=bogus"});
  EXPECT_EQ(sp.err, "taviksp: TAVIK_CONSOLE=bogus is not utf8, plain or sjis; using plain\n");
}

TEST_F(HostConsole, GameTextIsReadableAndCannotDriveTheTerminal) {
  for (const char* mode : {"TAVIK_CONSOLE=utf8", "TAVIK_CONSOLE=plain"}) {
    SCOPED_TRACE(mode);
    const ProcessResult r = t.run("tavik", {"song.m"}, {mode});
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.out.find("Title    : = Prologue ="), std::string::npos) << r.out;
    // The second title cleared the screen, moved the cursor and rang the bell.
    EXPECT_NE(r.out.find("Composer : Someone"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("\x1b[2J"), std::string::npos);
    EXPECT_EQ(r.out.find("\x1b[1;1H"), std::string::npos);
    EXPECT_EQ(r.out.find('\x07'), std::string::npos);
  }
  const ProcessResult sjis = t.tavik({"song.m"});
  EXPECT_NE(sjis.out.find("\x1b[2J\x1b[1;1HSomeone\x07"), std::string::npos);  // as printed

  const ProcessResult list = t.box({"list", "--json", "song.m"});
  ASSERT_EQ(list.code, 0) << list.err;
  EXPECT_NE(list.out.find("= Prologue ="), std::string::npos) << list.out;
  EXPECT_EQ(list.out.find("\\u001b"), std::string::npos) << list.out;
}

TEST(HostConsoleFmp, CommentLinesSeparatedByBareCrsShowOneLineEach) {
  Tools t;
  ASSERT_EQ(t.box({"load", "fmp"}).code, 0);
  FmpSongLayout layout;
  layout.comment = fmp_comment({"first line", "second line", "third line"});
  t.write_file("song.opi", fmp_song(layout));
  for (const char* mode : {"TAVIK_CONSOLE=utf8", "TAVIK_CONSOLE=plain"}) {
    const ProcessResult r = t.run("tavik", {"song.opi"}, {mode});
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(without_colours(r.out).find("first line\nsecond line\nthird line\r\n"),
              std::string::npos)
        << mode << "\n"
        << r.out;
  }
}

}  // namespace
}  // namespace tavik::test
