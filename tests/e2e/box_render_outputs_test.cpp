// What renders write, as a user meets it: the format by the extension in any case, the
// song's titles as tags that other tools read back, standard output and outputs that
// cannot seek written as streams, and a terminal refused; no refusal, failure or kill ever
// loses or cuts a file; rip's renders alone; and a render does not keep other runs waiting.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/builders/pmd.h"
#include "tests/support/tools.h"
#include "tests/support/wav_chunks.h"

// Drives the real tavikbox program in two ways against one prepared machine. The fixture's box()
// runs a command to its end and returns its exit code and output, while Running forks a child that
// stays alive, so that a test can signal it or run other commands beside it. Both use the working
// directory and saved machine of the fixture's Tools. Tests that look for damage take a snapshot
// of the directory's names or the machine's bytes first and compare it afterwards. With Running
// the order is start, sleep until the child is at work, act, then wait() before looking at what it
// left.
extern char** environ;

namespace tavik::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Handed both to the commands that box() runs and to the children that Running starts.
const std::vector<std::string> kNoRom = {"TAVIK_RHYTHM_ROM=", "XDG_DATA_HOME=/nonexistent"};

std::string driver(const char* name) {
  return std::string(TAVIK_DRIVER_DIR) + "/" + name;
}

std::string as_string(const std::vector<uint8_t>& b) {
  return std::string(b.begin(), b.end());
}

std::vector<uint8_t> bytes_of(const std::string& s) {
  return std::vector<uint8_t>(s.begin(), s.end());
}

// The names in a directory.
std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> names;
  for (const fs::directory_entry& e : fs::directory_iterator(dir))
    names.insert(e.path().filename().string());
  return names;
}

// What a shell command prints (the tools that read the files back).
std::string shell(const std::string& command) {
  std::string out;
  // Only standard output is read and the exit status is dropped, so a tool that is not installed
  // gives an empty string, and the caller's search for a tag then fails.
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  ::pclose(p);
  return out;
}

// A tavikbox started in the tools' working directory and left running, its output
// discarded; `fsize` limits the files it may write (0: no limit).
class Running {
 public:
  // Every string and pointer array is built before the fork, so the child only has to make system
  // calls before it becomes tavikbox.
  Running(Tools& t, const std::vector<std::string>& args, rlim_t fsize = 0) {
    std::vector<std::string> envs;
    // The test run's own TAVIK_ variables are left out, so that a developer's settings do not
    // reach the child; the ones it needs are added below.
    for (char** e = environ; *e != nullptr; ++e)
      if (!std::string_view(*e).starts_with("TAVIK_")) envs.emplace_back(*e);
    envs.push_back("TAVIK_MACHINE=" + t.machine_path().string());
    envs.push_back("TAVIK_CONSOLE=sjis");
    envs.insert(envs.end(), kNoRom.begin(), kNoRom.end());
    std::vector<std::string> argv_s{std::string(TAVIK_BIN_DIR) + "/tavikbox"};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    // These arrays point into the strings of argv_s and envs, so neither vector may grow or be
    // changed from here until execve. Both arrays need the null pointer at their end.
    std::vector<char*> argv, envp;
    for (std::string& s : argv_s) argv.push_back(s.data());
    argv.push_back(nullptr);
    for (std::string& s : envs) envp.push_back(s.data());
    envp.push_back(nullptr);
    const std::string cwd = t.work_dir().string();
    pid_ = ::fork();
    if (pid_ == 0) {
      const int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::dup2(null, 2);
      // Set in the child only, so the test process keeps its own limit; the limit stays in force
      // across execve.
      if (fsize != 0) {
        const rlimit limit{fsize, fsize};
        ::setrlimit(RLIMIT_FSIZE, &limit);
      }
      // 126 means the directory could not be entered and 127 that the program could not be
      // started, so neither is mistaken for tavikbox's own exit code 1.
      if (::chdir(cwd.c_str()) != 0) ::_exit(126);
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
  }
  // Ends and reaps a child that the test did not wait for, as when an assertion returns early. The
  // check on pid_ matters: after wait() it is -1, and kill with -1 signals every process the user
  // may signal.
  ~Running() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      wait();
    }
  }
  // Call this before wait(), which gives up the process id.
  void signal(int sig) const { ::kill(pid_, sig); }
  // The exit code, or 128 + the signal that ended it.
  int wait() {
    // A waitpid interrupted by a signal is tried again. A child ended by SIGTERM (15) gives 143,
    // and so does one that catches the signal and exits with 143: callers cannot tell the two
    // apart.
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  // Above 0 while there is a child still to be reaped, otherwise -1.
  pid_t pid_ = -1;
};

// Whether a process still runs in `dir` (rip's renders run in the song's directory).
bool any_process_in(const fs::path& dir) {
  std::error_code ec;
  // The cwd links in /proc hold resolved paths, so `dir` is resolved too before comparing. It must
  // exist: on failure both canonical and read_symlink give an empty path, and the two would match.
  const fs::path wanted = fs::canonical(dir, ec);
  for (const fs::directory_entry& e : fs::directory_iterator("/proc", ec)) {
    const std::string name = e.path().filename().string();
    // Only the all-digit names in /proc are processes.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    // A process may end between the listing and this read, or belong to another user; the error is
    // ignored and its empty path does not match.
    std::error_code link;
    if (fs::read_symlink(e.path() / "cwd", link) == wanted) return true;
  }
  return false;
}

// The test driver and its voice resident, a song with titles started.
class RenderOutputs : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(t.box({"run", driver("TPMD.COM")}).code, 0);
    ASSERT_EQ(t.box({"run", driver("TVOICE.COM")}).code, 0);
    // The five strings come back in the tag test as the title, the artist, the arranger and two
    // further comment lines, so a change here needs the same change there.
    PmdSongLayout layout;
    layout.memos = pmd_memos("", {"Night Sky", "Tavik", "Arranged Here", "memo one", "memo two"});
    t.write_file("song.m", pmd_song(layout));
    t.write_file("other.m", pmd_song(500, 9));
    ASSERT_EQ(t.tavik({"song.m"}).code, 0);
    t.write_file("old.wav", bytes_of("the old render"));
  }
  ProcessResult box(std::vector<std::string> args) { return t.run("tavikbox", args, kNoRom); }
  std::string file(const std::string& name) const { return as_string(t.read_file(name)); }

  Tools t;
};

TEST_F(RenderOutputs, RefusalsChangeNoFile) {
  // Exactly the 8192 bytes a rhythm ROM may hold; the byte added for big.bin makes 8193, one too
  // many.
  std::vector<uint8_t> rom(8192, 0x17);
  t.write_file("rom.wav", rom);
  rom.push_back(0);
  t.write_file("big.bin", rom);
  t.write_file("a.log", bytes_of("0 0 28 00\n"));
  fs::create_directory(t.work_dir() / "dir");
  // Nothing writes to this FIFO, so a plain open for reading would block for ever: the refusal has
  // to come before such an open.
  ASSERT_EQ(::mkfifo((t.work_dir() / "fifo").c_str(), 0600), 0);
  const std::string machine = t.machine_path().string();
  struct Case {
    std::vector<std::string> args;
    // The message without the "tavikbox: " before it and the newline after it, which the loop
    // adds.
    std::string err;
  } cases[] = {
      {{"render", "old.wav"}, "old.wav already exists (--force replaces it)"},
      {{"render", machine, "--force", "--format", "wav"},
       machine + " is a file this command reads: it is never replaced"},
      {{"render", "old.wav", "--log", "old.wav", "--force"},
       "--log old.wav is the render's output too"},
      {{"render", "rom.wav", "--rom", "rom.wav", "--force"},
       "rom.wav is a file this command reads: it is never replaced"},
      {{"render", "old.xyz"},
       "cannot tell the format of old.xyz: name it .wav, .flac, .ogg, .opus or .mp3, or give "
       "--format"},
      {{"render", "old.wav", "--format", "flac", "--force"},
       "old.wav is named for WAV, not for FLAC"},
      {{"render", "old.wav", "--seconds", "1e-300", "--force"},
       "--seconds 1e-300 is shorter than one sample"},
      {{"render", "x.opus", "--rate", "55466"},
       "--rate 55466 cannot be written as Ogg Opus, which takes 48000"},
      {{"render", "old.wav", "--force", "--rom", "dir"},
       "dir is not a rhythm ROM: it is not a regular file"},
      {{"render", "old.wav", "--force", "--rom", "/dev/zero"},
       "/dev/zero is not a rhythm ROM: it is not a regular file"},
      {{"render", "old.wav", "--force", "--rom", "big.bin"},
       "big.bin is not a rhythm ROM: it holds more than 8192 bytes"},
      {{"render", "old.wav", "--force", "--rom", "none.bin"},
       "cannot read none.bin: No such file or directory"},
      {{"play", "song.m", "--seconds", "10"}, "--seconds is for --render only"},
      {{"play", "song.m", "--force"}, "--force is for --render only"},
      {{"play", "song.m", "--render", "song.m", "--format", "wav", "--force"},
       "song.m is a file this command reads: it is never replaced"},
      {{"replay", "a.log", "a.log", "--format", "wav", "--force"},
       "a.log is a file this command reads: it is never replaced"},
      {{"replay", "a.log", "rom.wav", "--rom", "rom.wav", "--force"},
       "rom.wav is a file this command reads: it is never replaced"},
      {{"replay", "a.log", "old.wav"}, "old.wav already exists (--force replaces it)"},
      {{"replay", "dir", "x.wav"}, "dir is a directory, not a register log"},
      {{"replay", "fifo", "x.wav"}, "fifo is a FIFO, not a register log"},
      {{"replay", "/dev/zero", "x.wav"}, "/dev/zero is a device, not a register log"},
      {{"rip", "song.m", "--seconds", "1", "-o", "out"}, "--seconds is for --render only"},
      {{"rip", "song.m", "--renders-only", "-o", "out"}, "--renders-only is for --render only"},
  };
  // Taken after all the inputs are in place, so any new name, be it an output or a temporary file,
  // makes a case fail.
  const std::set<std::string> before = names_in(t.work_dir());
  const std::vector<uint8_t> saved = t.read_file(machine);
  for (const Case& c : cases) {
    const ProcessResult r = box(c.args);
    // The second argument labels a failure, so each case needs at least two.
    EXPECT_EQ(r.code, 1) << c.args[1];
    EXPECT_EQ(r.err, "tavikbox: " + c.err + "\n");
    EXPECT_EQ(file("old.wav"), "the old render");
    EXPECT_EQ(t.read_file("rom.wav").size(), 8192u);
    EXPECT_EQ(file("a.log"), "0 0 28 00\n");
    EXPECT_EQ(t.read_file(machine), saved);
    EXPECT_EQ(names_in(t.work_dir()), before) << c.args[1];
  }
}

TEST_F(RenderOutputs, TheExtensionInAnyCaseGivesTheFormat) {
  struct Case {
    std::string name, magic;
    // Where the magic stands in the file. An Ogg page starts with a 27-byte header and here one
    // length byte, so the first packet is at 28: OpusHead begins there, while vorbis follows a
    // packet type byte, at 29. In a WAV, WAVE follows RIFF and a 4-byte size.
    size_t at;
  } cases[] = {{"X.FLAC", "fLaC", 0},
               {"x.Ogg", "vorbis", 29},
               {"x.opus", "OpusHead", 28},
               {"x.wav", "WAVE", 8}};
  for (const Case& c : cases) {
    const ProcessResult r = box({"render", c.name, "--seconds", "0.2"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(file(c.name).substr(c.at, c.magic.size()), c.magic) << c.name;
  }
  // MP3 where this system's libsndfile writes it: an MPEG frame after any ID3 tag.
  const ProcessResult mp3 = box({"render", "x.mp3", "--seconds", "0.2"});
  if (mp3.code == 0) {
    const std::string bytes = file("x.mp3");
    EXPECT_TRUE(bytes.starts_with("ID3") || static_cast<uint8_t>(bytes[0]) == 0xFF);
  } else {
    // Lacking MP3 support is the one failure accepted; any other message fails the test.
    EXPECT_EQ(mp3.err, "tavikbox: this system's libsndfile cannot write MP3\n");
  }
  // --force replaces an old file with a whole render.
  ASSERT_EQ(box({"render", "old.wav", "--seconds", "0.2", "--force"}).code, 0);
  // 0.2 s at 7,987,200 / 144 = 55,466.67 Hz is 11,093.33 samples, so 11,093 are written, each 4
  // bytes for two 16-bit channels.
  EXPECT_EQ(wav_data(file("old.wav")).size(), 4u * 11093);
}

TEST_F(RenderOutputs, TagsFromTheTitlesAreReadBackByOtherTools) {
  ASSERT_EQ(box({"play", "song.m", "--render", "song.flac", "--seconds", "0.2"}).code, 0);
  const std::string here = "cd '" + t.work_dir().string() + "' && ";
  const std::string flac = shell(here + "metaflac --list --block-type=VORBIS_COMMENT song.flac");
  for (const char* field : {"title=Night Sky", "artist=Tavik",
                            "comment=Arranger: Arranged Here\nmemo one\nmemo two", "album=work"})
    EXPECT_NE(flac.find(field), std::string::npos) << field << "\n" << flac;
  // A song that is a file of its own has no track number.
  EXPECT_EQ(flac.find("tracknumber="), std::string::npos);
  // rip's renders carry the same.
  ASSERT_EQ(
      box({"rip", "--render", "--format", "flac", "--seconds", "0.2", "song.m", "-o", "out"}).code,
      0);
  EXPECT_NE(shell(here + "metaflac --list out/song.m.flac").find("title=Night Sky"),
            std::string::npos);

  ASSERT_EQ(box({"play", "song.m", "--render", "song.ogg", "--seconds", "0.2"}).code, 0);
  const std::string ogg = shell(here + "soxi -a song.ogg");
  // The newline in the pattern makes sure that the value ends there and has nothing after it.
  EXPECT_NE(ogg.find("TITLE=Night Sky\n"), std::string::npos) << ogg;
  EXPECT_NE(ogg.find("ARTIST=Tavik\n"), std::string::npos) << ogg;

  // A WAV carries them in its LIST INFO chunk.
  ASSERT_EQ(box({"play", "song.m", "--render", "song.wav", "--seconds", "0.2"}).code, 0);
  // Without the chunk this is an empty string, and the checks below fail instead of throwing.
  const std::string info = wav_chunk(file("song.wav"), "LIST").value_or("");
  EXPECT_EQ(info.substr(0, 4), "INFO");
  // The length is given because the literal holds zero bytes, at which it would otherwise be cut.
  // It is a 4-byte name, a 4-byte little-endian size and the text with its closing zero: 9 + 1 =
  // 10 (0x0a) for the title, 18 in all; 5 + 1 = 6 for the artist, 14 in all.
  EXPECT_NE(info.find(std::string("INAM\x0a\0\0\0Night Sky\0", 18)), std::string::npos);
  EXPECT_NE(info.find(std::string("IART\x06\0\0\0Tavik\0", 14)), std::string::npos);
}

TEST_F(RenderOutputs, StreamsWhereTheOutputCannotSeekAndRefusesATerminal) {
  // /dev/stdout is the pipe the tools read: the WAV's sizes stay open.
  const ProcessResult piped = box({"render", "/dev/stdout", "--seconds", "2"});
  ASSERT_EQ(piped.code, 0) << piped.err;
  // The size after RIFF could only be filled in by going back once the length is known, which a
  // pipe does not allow, so it holds the largest value.
  EXPECT_EQ(wav_le32(piped.out, 4), 0xFFFFFFFFu);
  // 2 s is 110,933.33 samples, written as 110,933.
  EXPECT_EQ(wav_data(piped.out).size(), 4u * 110933);

  // A FIFO, read as it is written.
  const fs::path fifo = t.work_dir() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string read;
  // Reading needs its own thread: opening a FIFO blocks until the other end is opened, and box()
  // returns only when the render has ended. The 443,732 bytes of samples are also more than a pipe
  // holds by default.
  std::thread reader([&] {
    std::ifstream in(fifo, std::ios::binary);
    read.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  });
  const ProcessResult streamed = box({"render", "fifo", "--seconds", "2"});
  // Joined before any assertion can return, since destroying a joinable thread ends the whole test
  // program; `read` may be looked at only from here on.
  reader.join();
  ASSERT_EQ(streamed.code, 0) << streamed.err;
  // Neither render has --keep, so both start from the same saved machine and give the same
  // samples. Comparing inside EXPECT_TRUE keeps the samples out of a failure's message.
  EXPECT_TRUE(wav_data(read) == wav_data(piped.out));

  // Standard output on a terminal.
  termios raw{};
  // Raw mode turns off the terminal's output processing, which would turn the message's "\n" into
  // "\r\n" and spoil the exact comparison below.
  cfmakeraw(&raw);
  int master = -1;
  const std::string bin = std::string(TAVIK_BIN_DIR) + "/tavikbox";
  const std::string machine = "TAVIK_MACHINE=" + t.machine_path().string();
  const pid_t pid = ::forkpty(&master, nullptr, &raw, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::setenv("TAVIK_MACHINE", t.machine_path().c_str(), 1);
    if (::chdir(t.work_dir().c_str()) != 0) ::_exit(126);
    ::execl(bin.c_str(), bin.c_str(), "render", "-", "--seconds", "1", nullptr);
    ::_exit(127);
  }
  std::string said;
  char buf[4096];
  // Reads until the child has closed the terminal, which Linux reports on this end as an error
  // rather than as an end of file; both end the loop. Reading comes before waitpid so that the
  // child cannot block on a full terminal buffer.
  for (ssize_t n; (n = ::read(master, buf, sizeof buf)) > 0;) said.append(buf, n);
  ::close(master);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(said,
            "tavikbox: standard output is a terminal: give a file name, or pipe the samples on "
            "(| aplay)\n");
}

TEST_F(RenderOutputs, AFailedOrKilledRenderLeavesTheOldFile) {
  const std::set<std::string> before = names_in(t.work_dir());
  // A file-size limit met half-way.
  Running limited(t, {"render", "old.wav", "--force", "--seconds", "5"}, 100'000);
  // Five seconds are about 1.1 MB, well over the 100,000 bytes allowed. Going over the limit
  // raises SIGXFSZ, which by default would end the process and give 128 + its number; a 1 here
  // means the failed write was handled as an error.
  EXPECT_EQ(limited.wait(), 1);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGKILL}) {
    // Ten minutes of sound, so that the render is still going when the signal comes. The log is
    // asked for as well, so that a partial old.log would show among the names.
    Running render(t, {"render", "old.wav", "--force", "--seconds", "600", "--log", "old.log"});
    std::this_thread::sleep_for(800ms);
    render.signal(sig);
    EXPECT_EQ(render.wait(), 128 + sig);
    EXPECT_EQ(file("old.wav"), "the old render") << sig;
    // SIGKILL cannot be caught, so no cleanup runs after it: the names match only if the
    // unfinished render and log had no name in this directory at that moment.
    EXPECT_EQ(names_in(t.work_dir()), before) << sig;
  }
}

TEST_F(RenderOutputs, AKilledRipLeavesNoRenderAndNoChildRunning) {
  for (int sig : {SIGTERM, SIGKILL}) {
    Running rip(t, {"rip", "--render", "--seconds", "600", "song.m", "other.m", "-o", "out"});
    std::this_thread::sleep_for(1500ms);
    // Only rip itself is signalled. After SIGKILL it can no longer stop its children, so they have
    // to end by some other means.
    rip.signal(sig);
    EXPECT_EQ(rip.wait(), 128 + sig);
    // Its children end with it, within the time a signal takes.
    for (int i = 0; i < 50 && any_process_in(t.work_dir()); ++i) std::this_thread::sleep_for(20ms);
    // The loop above gives them up to 50 x 20 ms, one second, before this counts as a failure.
    EXPECT_FALSE(any_process_in(t.work_dir())) << sig;
    // Listing a directory that does not exist throws, so the sleep above must be long enough for
    // rip to have made "out". Songs already ripped may stay in it; only renders, whole or partial,
    // may not.
    for (const std::string& name : names_in(t.work_dir() / "out"))
      EXPECT_FALSE(name.ends_with(".wav") || name.ends_with(".part")) << name;
    // The next signal starts without the songs of this pass, which rip would refuse to replace
    // without --force.
    fs::remove_all(t.work_dir() / "out");
  }
}

TEST_F(RenderOutputs, RipWritesTheRendersAlone) {
  const ProcessResult r = box(
      {"rip", "--render", "--renders-only", "--seconds", "0.2", "song.m", "other.m", "-o", "out"});
  ASSERT_EQ(r.code, 0) << r.err;
  // The whole set is compared, so a copy of song.m or other.m beside the renders would fail too.
  EXPECT_EQ(names_in(t.work_dir() / "out"), (std::set<std::string>{"song.m.wav", "other.m.wav"}));
  EXPECT_EQ(r.out,
            "song.m: rendered -> out/song.m.wav\nother.m: rendered -> out/other.m.wav\n"
            "rendered 2 songs into out\n");
}

TEST_F(RenderOutputs, ARenderKeepsNoOtherRunWaiting) {
  Running render(t, {"render", "long.wav", "--seconds", "600"});
  std::this_thread::sleep_for(500ms);
  // A run that changes the machine, and one that reads it, without waiting for the render.
  const ProcessResult play = t.run("tavik", {"other.m"}, {"TAVIK_TEST_LOCK_WAIT_MS=3000"});
  EXPECT_EQ(play.code, 0) << play.err;
  EXPECT_EQ(t.run("tavikbox", {"status"}, {"TAVIK_TEST_LOCK_WAIT_MS=3000"}).code, 0);
  render.signal(SIGTERM);
  // Waited for before looking, so that the render has ended when the name is checked.
  render.wait();
  EXPECT_FALSE(fs::exists(t.work_dir() / "long.wav"));

  // --keep saves only a machine that no other run changed meanwhile.
  const std::vector<uint8_t> changed = t.read_file(t.machine_path().string());
  // Long enough that the play below comes while it renders, however fast the build.
  Running kept(t, {"render", "kept.wav", "--seconds", "600", "--keep"});
  // Time for the render to have read the machine before the play below changes it.
  std::this_thread::sleep_for(500ms);
  ASSERT_EQ(t.tavik({"song.m"}).code, 0);
  const std::vector<uint8_t> after_play = t.read_file(t.machine_path().string());
  // Shows that the play did change the machine; otherwise finding it unchanged below would prove
  // nothing about --keep.
  EXPECT_NE(after_play, changed);
  // No signal is sent, so this waits for the whole ten minutes of sound to be rendered. The exit
  // code is 1 because the machine was not saved, yet the samples are still written, as the last
  // check shows.
  EXPECT_EQ(kept.wait(), 1);
  EXPECT_EQ(t.read_file(t.machine_path().string()), after_play);
  EXPECT_TRUE(fs::exists(t.work_dir() / "kept.wav"));
}

}  // namespace
}  // namespace tavik::test
