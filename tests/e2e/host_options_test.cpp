// The host programs' own options and messages: --help and --version touch nothing, every
// host error names its program, tavikbox names an unknown command, and the commands that
// only read work on a machine that cannot be written and never change it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "machine/saved/saved_machine.h"
#include "tests/builders/pmd.h"
#include "tests/support/host_files.h"
#include "tests/support/tools.h"

namespace tavik::test {
namespace {

namespace fs = std::filesystem;

// What a directory holds: each entry's name, bytes and modification time.
struct Snapshot {
  std::vector<std::tuple<std::string, std::string, fs::file_time_type>> entries;
  // The comparison goes member by member and vector entries in order, so it holds only between
  // lists in the same order; snapshot() sorts for that reason.
  bool operator==(const Snapshot&) const = default;
};
Snapshot snapshot(const fs::path& dir) {
  Snapshot s;
  for (const auto& e : fs::directory_iterator(dir))
    s.entries.emplace_back(e.path().filename().string(), read_text(e.path()),
                           fs::last_write_time(e.path()));
  // Directory iteration has no specified order. Names are unique within a directory, so sorting by
  // the tuple's first element gives an unchanged directory the same list each time.
  std::sort(s.entries.begin(), s.entries.end());
  return s;
}

// The machine is first given a resident driver and an installed buffer, and its directory is
// photographed. Each option then runs as the single argument, and after each run the directory
// must equal that picture. The closing checks show the other side: with a second argument, or as
// /?, the words go through to the DOS program and give its own exit codes and colours.
TEST(HostOptions, HelpAndVersionAnswerWithoutTouchingTheMachine) {
  Tools t;
  ASSERT_EQ(t.box({"load", "pmd"}).code, 0);
  // Exit code 0 means the buffer was installed. A second real run would remove it and exit with 3,
  // so an option that wrongly ran the program would change the saved machine.
  ASSERT_EQ(t.taviksp({"4096"}).code, 0);
  // With the lock file gone, a run that took the lock would add a name to the directory and so
  // differ from the snapshot, even if it wrote nothing else.
  fs::remove(t.machine_path().string() + ".lock");
  const fs::path state = t.machine_path().parent_path();
  const Snapshot before = snapshot(state);

  struct Case {
    const char* program;
    const char* option;
    // Fragments that must all occur somewhere in the output, in no particular order.
    std::vector<std::string> shows;
  };
  const Case cases[] = {
      {"tavik", "--help", {"Usage: tavik FILE [SONG]", "/bfclr", "TAVIK_CONSOLE", "  125  "}},
      {"tavik", "-h", {"Usage: tavik FILE [SONG]"}},
      {"tavik", "--version", {"tavik (Tavik) ", "Tavik v3.2b"}},
      {"taviksp", "--help", {"Usage: taviksp [SIZE]", "second run", "NO_COLOR", "    3  removed"}},
      {"taviksp", "-h", {"Usage: taviksp [SIZE]"}},
      {"taviksp", "--version", {"taviksp (Tavik) ", "ver1.2e"}},
      {"tavikbox", "--help", {"Subcommands:", "-V,--version", "TAVIK_MACHINE", "Exit codes:"}},
      {"tavikbox", "-h", {"Subcommands:"}},
      {"tavikbox", "--version", {"tavikbox (Tavik) "}},
      {"tavikbox", "-V", {"tavikbox (Tavik) "}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " " + c.option);
    const ProcessResult r = t.run(c.program, {c.option});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
    for (const std::string& s : c.shows) EXPECT_NE(r.out.find(s), std::string::npos) << r.out;
    // Not read, not locked, not written: the buffer is neither removed nor installed.
    EXPECT_TRUE(snapshot(state) == before);
  }

  // Only as the single argument: otherwise they reach the DOS program, and /? is its help.
  EXPECT_EQ(t.tavik({"--help", "2"}).code, 6);
  // The same program now answers for itself: its help carries a colour escape, which the loop
  // above rules out for the host's help.
  const ProcessResult dos_help = t.tavik({"/?"});
  EXPECT_EQ(dos_help.code, 0);
  EXPECT_NE(dos_help.out.find("\x1b[33m"), std::string::npos);
  EXPECT_EQ(t.taviksp({"/?"}).code, 2);
}

// The example writer takes its options as options, never as the directory to write to.
TEST(HostOptions, ExampleWriterAnswersWithoutWriting) {
  Tools t;
  struct Case {
    const char* option;
    int code;
    const char* shows;
  };
  for (const Case& c : {Case{"--help", 0, "Usage: tavik_examples DIR"}, Case{"-h", 0, "Usage: "},
                        Case{"--version", 0, "tavik_examples (Tavik) "},
                        Case{"-V", 0, "tavik_examples (Tavik) "}, Case{"-x", 2, ""}}) {
    SCOPED_TRACE(c.option);
    const ProcessResult r = t.run("tavik_examples", {c.option});
    EXPECT_EQ(r.code, c.code) << r.err;
    // The text has to open the output, not just occur in it. The empty string given for -x matches
    // whatever is printed, so that case rests on the exit code and on standard error.
    EXPECT_TRUE(r.out.starts_with(c.shows)) << r.out;
    // Ties the two together: standard error is empty exactly when the expected code is 0, so -x
    // must also print a message.
    EXPECT_EQ(r.err.empty(), c.code == 0) << r.err;
    EXPECT_TRUE(fs::is_empty(t.work_dir()));
  }
}

TEST(HostOptions, HelpWithoutAMachineCreatesNothing) {
  Tools t;
  for (const char* program : {"tavik", "taviksp", "tavikbox"})
    for (const char* option : {"--help", "--version"}) EXPECT_EQ(t.run(program, {option}).code, 0);
  // One check after all six runs is enough, since a directory made by an earlier run would still
  // be there.
  EXPECT_FALSE(fs::exists(t.machine_path().parent_path()));
}

// The size is clamped, not wrapped: 70000 modulo 65536 would give 4464 bytes. The expected 65520
// is 4095 * 16, the largest multiple of 16 that fits in 65535.
TEST(HostOptions, TavikspTakesASizeAbove65535AsTheLargestBuffer) {
  Tools t;
  ASSERT_EQ(t.taviksp({"70000"}).code, 0);
  const nlohmann::json status = nlohmann::json::parse(t.box({"status", "--json"}).out);
  EXPECT_EQ(status["buffer"]["bytes"], 65520);
}

TEST(HostOptions, TavikboxNamesAnUnknownCommandAndListsTheCommands) {
  Tools t;
  // A word unlike the commands, a near miss that must not pass as an abbreviation of status even
  // with a valid option behind it, and no command at all.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"bogus"}, std::vector<std::string>{"statu", "--json"},
        std::vector<std::string>{}}) {
    const ProcessResult r = t.box(args);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.out, "");
    // The two openings differ, but the list of commands checked below has to follow in both cases.
    const std::string start =
        args.empty() ? "tavikbox: a command is required: "
                     : "tavikbox: unknown command '" + args[0] + "'; the commands are ";
    EXPECT_EQ(r.err.substr(0, start.size()), start) << r.err;
    EXPECT_NE(
        r.err.find(
            "reset, load, unload, run, status, calls, dump, mem, list, rip, play, replay, render"),
        std::string::npos)
        << r.err;
    // A single newline means that the whole message, list included, is one line.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
  EXPECT_FALSE(fs::exists(t.machine_path().parent_path()));
}

// Runs tavikbox with its standard output a pipe whose reader is already gone, standard
// error into `err`.
struct ClosedPipeRun {
  // Stays false when a signal such as SIGPIPE ended the program; code is then -1, which no exit
  // status can equal.
  bool exited = false;
  int code = -1;
  std::string err;
};
// The read end is closed before the spawn, so the child inherits no reader and its first write to
// standard output already fails. Standard error goes to a file instead of a second pipe, so
// nothing has to be drained while waiting; it is read back once the child has ended.
ClosedPipeRun run_into_closed_pipe(Tools& t, const std::vector<std::string>& args) {
  int fds[2];
  EXPECT_EQ(::pipe(fds), 0);
  ::close(fds[0]);
  const std::string program = std::string(TAVIK_BIN_DIR) + "/tavikbox";
  const std::string err_path = (t.work_dir() / "closed-pipe.err").string();
  const std::string machine = "TAVIK_MACHINE=" + t.machine_path().string();
  // argv and envp hold pointers into these strings, so neither list of strings may grow or be
  // changed between filling the pointer array and the spawn.
  std::vector<std::string> words{program};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  // This is the child's entire environment. Nothing is inherited from the test's own, so settings
  // of the calling shell cannot alter the result.
  std::vector<std::string> env_words{machine, "TAVIK_CONSOLE=sjis",
                                     "TAVIK_RHYTHM_ROM=", "XDG_DATA_HOME=/nonexistent",
                                     "PATH=/usr/bin:/bin"};
  std::vector<char*> envp;
  for (std::string& w : env_words) envp.push_back(w.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_path.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // The actions run in the child in the order they were added, so the directory changes only after
  // the error file has been opened.
  posix_spawn_file_actions_addchdir_np(&actions, t.work_dir().c_str());
  pid_t pid = -1;
  EXPECT_EQ(::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  int status = 0;
  // Waiting comes before read_text below, so the error file is complete when it is read.
  EXPECT_EQ(::waitpid(pid, &status, 0), pid);
  return {WIFEXITED(status), WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_text(err_path)};
}

// `tavikbox list ... | head`: the command ends at its first line that has no reader, with
// no signal, no line on standard error and exit code 0.
TEST(HostOptions, TavikboxEndsQuietlyIntoAClosedPipe) {
  Tools t;
  // Forty songs give the two list commands many lines to write after the first one has failed. The
  // index also goes into pmd_song, so the songs are not all built from the same arguments.
  for (int i = 0; i < 40; ++i)
    t.write_file("games/song" + std::to_string(i) + ".m", pmd_song(300, uint32_t(i)));
  const std::string log = "0 0 28 00\n";
  t.write_file("song.log", std::vector<uint8_t>(log.begin(), log.end()));
  for (const std::vector<std::string>& args : {std::vector<std::string>{"list", "-r", "games"},
                                               {"list", "--json", "games"},
                                               {"replay", "song.log", "-", "--seconds", "10"},
                                               {"status"},
                                               {"--help"}}) {
    SCOPED_TRACE(args[0] + " " + args.back());
    const ClosedPipeRun r = run_into_closed_pipe(t, args);
    // Checked apart from the code, because being killed by SIGPIPE is the usual end of a program
    // that writes to a pipe without a reader.
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.err, "");
  }
}

TEST(HostOptions, EveryHostErrorNamesItsProgram) {
  Tools t;
  // No program has run yet, so the directory must be made by hand before the bad file can be put
  // in it.
  fs::create_directories(t.machine_path().parent_path());
  std::ofstream(t.machine_path()) << "not a machine\n";
  struct Case {
    const char* program;
    std::vector<std::string> args;
  };
  // The first four cases meet the unreadable machine. A plain reset would succeed over it, so the
  // last case depends on its surplus argument.
  for (const Case& c : {Case{"tavik", {"/s"}}, Case{"taviksp", {}}, Case{"tavikbox", {"status"}},
                        Case{"tavikbox", {"load", "pmd"}}, Case{"tavikbox", {"reset", "x"}}}) {
    SCOPED_TRACE(c.program + (" " + (c.args.empty() ? "" : c.args[0])));
    const ProcessResult r = t.run(c.program, c.args);
    EXPECT_NE(r.code, 0);
    EXPECT_EQ(r.out, "");
    // The 2 covers the colon and the space. Comparing them too keeps the names apart: "tavik: " is
    // not a prefix of "tavikbox: ".
    EXPECT_EQ(r.err.substr(0, std::string(c.program).size() + 2), std::string(c.program) + ": ")
        << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
}

// Read-only for the user the commands run as: as root, which any directory lets write,
// they run with the effective user "nobody", who owns the files but cannot write.
class ReadOnlyState {
 public:
  // Must be built after the machine exists, since it walks and changes the state directory. As
  // root it first opens the directories above to everyone, so that the other user can reach the
  // state, then hands over the state's files and the working directory, where commands still have
  // to write their output.
  explicit ReadOnlyState(Tools& t) : t_(t), state_(t.machine_path().parent_path()) {
    if (::geteuid() == 0) {
      for (const fs::path& p : {t.work_dir().parent_path(), t.work_dir(), state_})
        fs::permissions(p, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
      for (const auto& e : fs::directory_iterator(state_))
        EXPECT_EQ(::chown(e.path().c_str(), kNobody, kNobody), 0);
      EXPECT_EQ(::chown(state_.c_str(), kNobody, kNobody), 0);
      EXPECT_EQ(::chown(t.work_dir().c_str(), kNobody, kNobody), 0);
    }
    // The mode is set on the directory alone: names in it can be listed and opened, but nothing
    // can be created, renamed or removed there.
    fs::permissions(state_, fs::perms::owner_read | fs::perms::owner_exec);
  }
  // Gives write permission back at the end of the scope, so that an ordinary user can again remove
  // files from the directory.
  ~ReadOnlyState() { fs::permissions(state_, fs::perms::owner_all); }

  ProcessResult box(const std::vector<std::string>& args) {
    if (::geteuid() != 0) return t_.box(args);
    // Real and effective user both, so that the program runs as an ordinary process of
    // that user; the saved one lets this test become root again.
    EXPECT_EQ(::setresgid(kNobody, kNobody, 0), 0);
    // The group was changed first because a process whose effective user is no longer root may not
    // take a group it does not already hold. Executing a program copies the effective ids over the
    // saved ones, so tavikbox itself cannot return to root.
    EXPECT_EQ(::setresuid(kNobody, kNobody, 0), 0);
    ProcessResult r = t_.box(args);
    // The user comes back first, so that root's rights are in force again when the groups are
    // restored.
    EXPECT_EQ(::setresuid(0, 0, 0), 0);
    EXPECT_EQ(::setresgid(0, 0, 0), 0);
    return r;
  }

 private:
  static constexpr uid_t kNobody = 65534;
  // Held by reference, so the Tools object has to outlive this one.
  Tools& t_;
  fs::path state_;
};

TEST(HostOptions, CommandsThatOnlyReadWorkOnAMachineThatCannotBeWritten) {
  Tools t;
  ASSERT_EQ(t.box({"load", "pmd"}).code, 0);
  ASSERT_EQ(t.play("song.m", pmd_song(600, 4)).code, 0);
  // Reference outputs, taken while the directory can still be written; the read-only runs must
  // print exactly the same.
  const std::string status = t.box({"status"}).out, calls = t.box({"calls", "--json"}).out,
                    mem = t.box({"mem"}).out;
  // With the song file gone, the dump below can get its bytes only from the saved machine.
  fs::remove(t.work_dir() / "song.m");

  // The order matters: the second round deletes the lock file, and nothing afterwards creates it
  // again.
  for (bool lock_file : {true, false}) {
    SCOPED_TRACE(lock_file ? "with its lock file" : "without a lock file");
    if (!lock_file) fs::remove(t.machine_path().string() + ".lock");
    // Taken before the owner and mode change. Neither of those touches names, contents or
    // modification times, so the comparison further down stays valid.
    const Snapshot before = snapshot(t.machine_path().parent_path());
    ReadOnlyState ro(t);
    const ProcessResult s = ro.box({"status"});
    EXPECT_EQ(s.code, 0) << s.err;
    EXPECT_EQ(s.out, status);
    const ProcessResult c = ro.box({"calls", "--json"});
    EXPECT_EQ(c.code, 0) << c.err;
    EXPECT_EQ(c.out, calls);
    const ProcessResult m = ro.box({"mem"});
    EXPECT_EQ(m.code, 0) << m.err;
    EXPECT_EQ(m.out, mem);
    // Reading the machine is enough here, as the output goes to the working directory, which
    // remains writable.
    const ProcessResult d = ro.box({"dump", "pmd", "out.m"});
    EXPECT_EQ(d.code, 0) << d.err;
    EXPECT_EQ(t.read_file("out.m"), pmd_song(600, 4));
    // Removed so that the next round has to write the file anew and cannot pass on this round's
    // copy.
    fs::remove(t.work_dir() / "out.m");
    // In the round without a lock file this also shows that none was created.
    EXPECT_TRUE(snapshot(t.machine_path().parent_path()) == before);
    // Changing it is refused with one line, and the machine stays as it was.
    const std::string machine = read_text(t.machine_path());
    // Loading another driver has to save the machine, which makes it the counterpart to the
    // reading commands above.
    const ProcessResult load = ro.box({"load", "mmd"});
    EXPECT_EQ(load.code, 125);
    EXPECT_EQ(load.err.substr(0, 10), "tavikbox: ") << load.err;
    EXPECT_EQ(read_text(t.machine_path()), machine);
  }
}

}  // namespace
}  // namespace tavik::test
