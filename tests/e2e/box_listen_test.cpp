// tavikbox listen as a user hears it: the test driver resident, songs played into it and
// sent in real time to a sound server of the test's own (a null sink whose monitor is
// recorded), which must hold what `play --render` writes for the same song; the keys typed
// into a pseudo-terminal; the terminal given back after a quit and after SIGTERM; ALSA
// where no server answers; and the refusals.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/builders/fmp.h"
#include "tests/builders/pmd.h"
#include "tests/support/timed_songs.h"
#include "tests/support/tools.h"
#include "tests/support/wav_chunks.h"

extern char** environ;

namespace tavik::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kRate = 48000;

std::optional<std::string> on_path(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  for (size_t at = 0; at <= dirs.size();) {
    const size_t end = std::min(dirs.find(':', at), dirs.size());
    const fs::path candidate = fs::path(dirs.substr(at, end - at)) / program;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    at = end + 1;
  }
  return std::nullopt;
}

// The environment of a child: the caller's, with `extra` ("NAME=value") replacing its own.
std::vector<std::string> child_env(const std::vector<std::string>& extra) {
  std::vector<std::string> envs;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view s = *e;
    bool replaced = s.starts_with("TAVIK_") || s.starts_with("NO_COLOR=");
    for (const std::string& x : extra)
      replaced = replaced || s.starts_with(x.substr(0, x.find('=') + 1));
    if (!replaced) envs.emplace_back(s);
  }
  envs.insert(envs.end(), extra.begin(), extra.end());
  return envs;
}

struct Argv {
  explicit Argv(const std::vector<std::string>& words, const std::vector<std::string>& env)
      : words_(words), env_(env) {
    for (std::string& s : words_) argv.push_back(s.data());
    argv.push_back(nullptr);
    for (std::string& s : env_) envp.push_back(s.data());
    envp.push_back(nullptr);
  }
  std::vector<std::string> words_, env_;
  std::vector<char*> argv, envp;
};

// Starts `words` with `env`, its standard output into `out` (when given) and standard
// error into `err`.
pid_t spawn(const std::vector<std::string>& words, const std::vector<std::string>& env,
            const std::string& out, const std::string& err) {
  Argv a(words, child_env(env));
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int o =
        ::open(out.empty() ? "/dev/null" : out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(o, STDOUT_FILENO);
    ::dup2(e, STDERR_FILENO);
    ::execve(a.argv[0], a.argv.data(), a.envp.data());
    ::_exit(127);
  }
  return pid;
}

int stop(pid_t pid, int signal) {
  ::kill(pid, signal);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

// A PulseAudio server of the test's own, in a directory of its own, with one null sink at
// the test's rate; stopped by the test.
class SoundServer {
 public:
  SoundServer() {
    const std::optional<std::string> daemon = on_path("pulseaudio");
    if (!daemon || !on_path("parec")) return;
    dir_ = tools_.work_dir().parent_path() / "pulse";
    fs::create_directories(dir_ / "runtime");
    std::ofstream(dir_ / "config.pa")
        << "load-module module-native-protocol-unix auth-anonymous=1 socket=" << socket() << "\n"
        << "load-module module-null-sink sink_name=tavik rate=" << kRate << " channels=2\n"
        << "set-default-sink tavik\n";
    const std::string runtime = (dir_ / "runtime").string();
    pid_ = spawn({*daemon, "-n", "--daemonize=no", "--disallow-exit", "--exit-idle-time=-1",
                  "--disable-shm=yes", "--log-target=stderr", "-F", (dir_ / "config.pa").string()},
                 {"XDG_RUNTIME_DIR=" + runtime, "PULSE_RUNTIME_PATH=" + runtime,
                  "HOME=" + dir_.string(), "PULSE_SERVER="},
                 "", (dir_ / "log").string());
    for (int i = 0; i < 100 && !fs::exists(socket()); ++i) std::this_thread::sleep_for(50ms);
    // The socket is there once the modules are loaded; the sink comes with them.
    std::this_thread::sleep_for(100ms);
  }
  ~SoundServer() {
    if (pid_ > 0) stop(pid_, SIGTERM);
  }
  bool running() const { return pid_ > 0 && fs::exists(socket()); }
  std::string why_not() const {
    return pid_ <= 0 ? "pulseaudio and parec are not installed" : "pulseaudio did not start";
  }
  std::string env() const { return "PULSE_SERVER=unix:" + socket(); }

  // Records the sink's monitor until the returned recorder is stopped.
  class Recording {
   public:
    Recording(const SoundServer& server, const fs::path& file) : file_(file) {
      pid_ = spawn({*on_path("parec"), "--rate=" + std::to_string(kRate), "--format=s16le",
                    "--channels=2", "--latency-msec=10", "--raw", "-d", "tavik.monitor"},
                   {server.env()}, file.string(), file.string() + ".err");
      // The monitor gives silence from the start, so a growing file means it records.
      for (int i = 0; i < 100 && (!fs::exists(file) || fs::file_size(file) < 4096); ++i)
        std::this_thread::sleep_for(20ms);
    }
    // The left channel of what was recorded.
    std::vector<double> stop() {
      std::this_thread::sleep_for(200ms);
      test::stop(pid_, SIGINT);
      std::ifstream in(file_, std::ios::binary);
      std::vector<double> left;
      char frame[4];
      while (in.read(frame, 4))
        left.push_back(static_cast<int16_t>(static_cast<uint8_t>(frame[0]) |
                                            static_cast<uint8_t>(frame[1]) << 8));
      return left;
    }

   private:
    fs::path file_;
    pid_t pid_ = -1;
  };

 private:
  std::string socket() const { return (dir_ / "native").string(); }
  Tools tools_;  // only for a directory of its own
  fs::path dir_;
  pid_t pid_ = -1;
};

// The samples of a 16-bit stereo WAV.
std::vector<uint8_t> wav_samples(const std::vector<uint8_t>& wav) {
  const std::string data = wav_data(std::string(wav.begin(), wav.end()));
  return std::vector<uint8_t>(data.begin(), data.end());
}

// The left channel of a 16-bit stereo WAV.
std::vector<double> left_channel(const std::vector<uint8_t>& wav) {
  const std::vector<uint8_t> data = wav_samples(wav);
  std::vector<double> v;
  for (size_t i = 0; i + 3 < data.size(); i += 4)
    v.push_back(static_cast<int16_t>(data[i] | data[i + 1] << 8));
  return v;
}

size_t onset(const std::vector<double>& x) {
  for (size_t i = 0; i < x.size(); ++i)
    if (std::abs(x[i]) > 500) return i;
  return x.size();
}

// The best normalised cross-correlation of `expected` within `heard`, around the lag where
// both start to sound.
double best_correlation(const std::vector<double>& heard, const std::vector<double>& expected) {
  const long guess = static_cast<long>(onset(heard)) - static_cast<long>(onset(expected));
  double best = 0;
  for (long lag = guess - 200; lag <= guess + 200; ++lag) {
    double xy = 0, xx = 0, yy = 0;
    for (size_t i = 0; i < expected.size(); ++i) {
      const long j = static_cast<long>(i) + lag;
      if (j < 0 || j >= static_cast<long>(heard.size())) continue;
      xy += heard[j] * expected[i];
      xx += heard[j] * heard[j];
      yy += expected[i] * expected[i];
    }
    if (xx > 0 && yy > 0) best = std::max(best, xy / std::sqrt(xx * yy));
  }
  return best;
}

// A run of tavikbox on a pseudo-terminal that the test types into and reads.
class TerminalRun {
 public:
  TerminalRun(Tools& t, const std::vector<std::string>& args, const std::vector<std::string>& env) {
    std::vector<std::string> words{std::string(TAVIK_BIN_DIR) + "/tavikbox"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<std::string> extra{"TAVIK_MACHINE=" + t.machine_path().string(),
                                   "TAVIK_CONSOLE=sjis"};
    extra.insert(extra.end(), env.begin(), env.end());
    Argv a(words, child_env(extra));
    const std::string cwd = t.work_dir().string();
    // A terminal as a shell leaves it: lines edited, keys echoed.
    ::tcgetattr(STDIN_FILENO, &initial_);
    initial_.c_lflag |= ICANON | ECHO | ISIG;
    initial_.c_iflag |= ICRNL;
    pid_ = ::forkpty(&master_, nullptr, &initial_, nullptr);
    if (pid_ == 0) {
      if (::chdir(cwd.c_str()) != 0) ::_exit(126);
      ::execve(a.argv[0], a.argv.data(), a.envp.data());
      ::_exit(127);
    }
    ::tcgetattr(master_, &initial_);
  }
  ~TerminalRun() {
    if (pid_ > 0) stop(pid_, SIGKILL);
    ::close(master_);
  }

  // Reads until `text` shows after what was read before; false after `limit`.
  bool wait_for(const std::string& text, std::chrono::milliseconds limit = 5000ms) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (out_.find(text, from_) == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          until - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !read(static_cast<int>(left.count()))) return false;
    }
    from_ = out_.find(text, from_) + text.size();
    return true;
  }
  // The status line of the last frame drawn, after reading for `ms`.
  std::string last_status(int ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) read(10);
    const size_t at = out_.rfind(" / ");
    if (at == std::string::npos) return "";
    const size_t begin = out_.rfind('\n', at), end = out_.find('\n', at);
    return out_.substr(begin + 1, end - begin - 1);
  }
  void type(const std::string& keys) {
    ASSERT_EQ(::write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }
  void signal(int s) { ::kill(pid_, s); }
  // The wait status once it has ended (reading all it wrote).
  int status() {
    while (read(5000)) {
    }
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    return status;
  }
  // The terminal's settings are what they were before the run.
  bool terminal_restored() {
    termios now{};
    ::tcgetattr(master_, &now);
    return now.c_lflag == initial_.c_lflag && now.c_iflag == initial_.c_iflag &&
           now.c_cc[VMIN] == initial_.c_cc[VMIN];
  }
  const std::string& output() const { return out_; }

 private:
  bool read(int ms) {
    pollfd p{master_, POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0) return false;
    char buf[4096];
    const ssize_t n = ::read(master_, buf, sizeof buf);
    if (n <= 0) return false;  // EIO once the program has ended
    out_.append(buf, static_cast<size_t>(n));
    return true;
  }

  pid_t pid_ = -1;
  int master_ = -1;
  termios initial_{};
  std::string out_;
  size_t from_ = 0;
};

// The test driver and its voice resident, two songs beside them.
class BoxListen : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!server.running()) GTEST_SKIP() << server.why_not();
    ASSERT_EQ(t.box({"run", driver("TPMD.COM")}).code, 0);
    ASSERT_EQ(t.box({"run", driver("TVOICE.COM")}).code, 0);
    t.write_file("song.m", pmd_song(300, 7));
    t.write_file("other.m", pmd_song(500, 9));
    t.write_file("titled.m", pmd_song(PmdSongLayout{.memos = pmd_memos("", {"Dawn", "Someone"})}));
  }
  std::vector<std::string> env() const {
    std::vector<std::string> e = kNoRom;
    e.push_back(server.env());
    return e;
  }
  ProcessResult box(const std::vector<std::string>& args) { return t.run("tavikbox", args, env()); }

  SoundServer server;
  Tools t;
};

TEST_F(BoxListen, TheServerHearsWhatARenderWrites) {
  const std::vector<uint8_t> machine = t.read_file(t.machine_path().string());
  ASSERT_EQ(
      box({"play", "song.m", "--render", "song.wav", "--seconds", "2", "--rate", "48000"}).code, 0);
  const std::vector<uint8_t> played = t.read_file(t.machine_path().string());
  t.write_file(t.machine_path().string(), machine);

  SoundServer::Recording recording(server, t.work_dir() / "heard.raw");
  const auto start = std::chrono::steady_clock::now();
  const ProcessResult r = box({"listen", "song.m", "--seconds", "2"});
  const auto took = std::chrono::steady_clock::now() - start;
  const std::vector<double> heard = recording.stop();
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // Without a terminal, what `play` says for the song, and the song in real time.
  EXPECT_EQ(r.out.rfind("tavikbox: nothing to load; already resident: TPMD.COM\n", 0), 0u) << r.out;
  EXPECT_GE(took, 1900ms);
  const std::vector<double> expected = left_channel(t.read_file("song.wav"));
  ASSERT_GT(expected.size(), 90000u);
  ASSERT_GT(heard.size(), expected.size());
  EXPECT_GE(best_correlation(heard, expected), 0.95);
  // The machine is saved as `play` leaves it.
  EXPECT_EQ(t.read_file(t.machine_path().string()), played);
}

TEST_F(BoxListen, KeysPauseSkipAndQuitOnATerminal) {
  TerminalRun run(t, {"listen", "titled.m", "other.m", "--seconds", "30"}, env());
  ASSERT_TRUE(run.wait_for("song 1 of 2: titled.m")) << run.output();
  ASSERT_TRUE(run.wait_for("Dawn"));
  ASSERT_TRUE(run.wait_for("Someone"));
  ASSERT_TRUE(run.wait_for("playing"));
  EXPECT_FALSE(run.terminal_restored());  // keys come one by one, unechoed
  // Paused, the time heard stands still; playing again, it goes on.
  run.type(" ");
  ASSERT_TRUE(run.wait_for("paused")) << run.output();
  const std::string held = run.last_status(200);
  EXPECT_EQ(run.last_status(1500), held);
  run.type(" ");
  ASSERT_TRUE(run.wait_for("playing"));
  EXPECT_NE(run.last_status(1500), held);
  run.type("n");
  ASSERT_TRUE(run.wait_for("song 2 of 2: other.m")) << run.output();
  EXPECT_NE(run.last_status(300).find("0:00 / 0:30"), std::string::npos);
  run.type("p");
  ASSERT_TRUE(run.wait_for("song 1 of 2: titled.m")) << run.output();
  run.type("q");
  const int status = run.status();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(run.terminal_restored());
  EXPECT_EQ(run.output().substr(run.output().size() - 6), "\x1b[?25h");  // the cursor back
}

TEST_F(BoxListen, SigtermGivesTheTerminalBack) {
  for (int sig : {SIGTERM, SIGHUP}) {
    TerminalRun run(t, {"listen", "song.m", "--seconds", "30"}, env());
    ASSERT_TRUE(run.wait_for("playing")) << run.output();
    run.signal(sig);
    const int status = run.status();
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), sig);
    EXPECT_TRUE(run.terminal_restored()) << sig;
  }
}

TEST_F(BoxListen, ShowsTheSongsLengthAndTheLoopPlaying) {
  // A short intro and a loop of about a second, counted by the driver: two loops and the fade.
  t.write_file("loops.m", form_song(10, 60));
  TerminalRun run(t, {"listen", "loops.m", "--fade", "1"}, env());
  ASSERT_TRUE(run.wait_for(" / 0:03")) << run.output();
  ASSERT_TRUE(run.wait_for("loop 1 of 2")) << run.output();
  ASSERT_TRUE(run.wait_for("loop 2 of 2")) << run.output();
  // The third loop is the fade's, and the list ends with it.
  ASSERT_TRUE(run.wait_for("loop 3   fading out")) << run.output();
  const int status = run.status();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// The seconds heard, from a status line "  m:ss / m:ss ...".
int heard_seconds(const std::string& status) {
  const size_t slash = status.find(" / ");
  const size_t begin = slash == std::string::npos ? 0 : status.rfind(' ', slash - 1) + 1;
  int minutes = -1, seconds = -1;
  std::sscanf(status.c_str() + begin, "%d:%d", &minutes, &seconds);
  return minutes * 60 + seconds;
}

TEST_F(BoxListen, SeeksFadesAndEnds) {
  TerminalRun run(t, {"listen", "song.m", "other.m", "--seconds", "20"}, env());
  ASSERT_TRUE(run.wait_for("playing")) << run.output();
  const int before = heard_seconds(run.last_status(100));
  // Right and left: five seconds on and back, re-rendered from the song's start.
  // A loaded machine may take a moment to re-render: the display is watched for up to 3 s,
  // less than the 5 s that playing on alone would need to get there.
  run.type("\x1b[C");
  int on = before;
  for (int i = 0; i < 30 && on - before < 5; ++i) on = heard_seconds(run.last_status(100));
  EXPECT_GE(on - before, 5) << run.output();
  EXPECT_LE(on - before, 8);
  run.type("\x1b[D");
  int back = on;
  for (int i = 0; i < 30 && back > on - 4; ++i) back = heard_seconds(run.last_status(100));
  EXPECT_LE(back, on - 4);
  // f on the last song fades it out, and then the list has ended.
  run.type("n");
  ASSERT_TRUE(run.wait_for("song 2 of 2"));
  run.type("f");
  ASSERT_TRUE(run.wait_for("fading out")) << run.output();
  const auto faded = std::chrono::steady_clock::now();
  const int status = run.status();
  EXPECT_LT(std::chrono::steady_clock::now() - faded, 5s);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(run.terminal_restored());
}

TEST_F(BoxListen, RefusesWhatNoGenuineDriverPlays) {
  t.write_file("song.opi", fmp_song(FmpSongLayout{}));
  const ProcessResult r = box({"listen", "song.opi"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err,
            "tavikbox: no genuine FMP.COM(Standard) driver is resident (tavikbox run "
            "GAME/DRIVER.COM): the stand-ins make no sound\n");
  // Among others, such a song is passed over with its name.
  const ProcessResult both = box({"listen", "song.opi", "song.m", "--seconds", "0.5"});
  EXPECT_EQ(both.code, 1);
  EXPECT_EQ(both.err.rfind("tavikbox: song.opi: no genuine FMP.COM(Standard) driver", 0), 0u)
      << both.err;
  EXPECT_NE(both.out.find("already resident: TPMD.COM"), std::string::npos);
}

// Without a server: ALSA's default device, here a file through ALSA's own configuration
// (which takes the samples as fast as they come).
class BoxListenAlsa : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(t.box({"run", driver("TPMD.COM")}).code, 0);
    ASSERT_EQ(t.box({"run", driver("TVOICE.COM")}).code, 0);
    std::ofstream(t.work_dir() / "alsa.conf")
        << "pcm.!default { type file slave.pcm { type null } file \""
        << (t.work_dir() / "alsa.raw").string() << "\" format \"raw\" }\n";
  }
  ProcessResult box(const std::vector<std::string>& args) {
    std::vector<std::string> env = kNoRom;
    env.push_back("PULSE_SERVER=unix:" + (t.work_dir() / "none").string());
    env.push_back("ALSA_CONFIG_PATH=" + (t.work_dir() / "alsa.conf").string());
    return t.run("tavikbox", args, env);
  }
  // The samples of `play FILE N --render` with `options` from the machine as it is, which
  // it leaves holding the song.
  std::vector<uint8_t> rendered(const std::string& file, const std::string& number,
                                const std::vector<std::string>& options = {"--seconds", "0.5"}) {
    std::vector<std::string> args{"play", file};
    if (!number.empty()) args.push_back(number);
    args.insert(args.end(), {"--render", "hand.wav", "--rate", "48000", "--force"});
    args.insert(args.end(), options.begin(), options.end());
    EXPECT_EQ(box(args).code, 0);
    return wav_samples(t.read_file("hand.wav"));
  }

  Tools t;
};

TEST_F(BoxListenAlsa, PlaysABankFromSongNToItsEnd) {
  t.write_file("bank.pmd",
               pmd_plain_bank({pmd_song(300, 7), pmd_song(400, 8), pmd_song(500, 9)}).file);
  t.write_file("song.m", pmd_song(300, 7));
  const std::vector<uint8_t> machine = t.read_file(t.machine_path().string());
  // By hand: songs 2 and 3 of the bank, then the other file, one after another.
  std::vector<uint8_t> expected = rendered("bank.pmd", "2");
  for (const std::vector<uint8_t>& more : {rendered("bank.pmd", "3"), rendered("song.m", "")})
    expected.insert(expected.end(), more.begin(), more.end());
  const std::vector<uint8_t> played = t.read_file(t.machine_path().string());
  t.write_file(t.machine_path().string(), machine);

  const ProcessResult r = box({"listen", "bank.pmd", "song.m", "2", "--seconds", "0.5"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::string said = "tavikbox: nothing to load; already resident: TPMD.COM\n";
  size_t songs = 0;
  for (size_t at = r.out.find(said); at != std::string::npos; at = r.out.find(said, at + 1))
    ++songs;
  EXPECT_EQ(songs, 3u) << r.out;
  EXPECT_EQ(t.read_file("alsa.raw"), expected);
  EXPECT_EQ(t.read_file(t.machine_path().string()), played);
}

TEST_F(BoxListenAlsa, FollowsTheSongAsItsRenderDoes) {
  // Their intros last longer than a song may play before its length is known.
  t.write_file("loops.m", form_song(150, 40));
  t.write_file("ends.m", form_song(150, 0));
  const std::vector<uint8_t> machine = t.read_file(t.machine_path().string());
  const std::vector<std::string> options = {"--loops", "1", "--fade", "0.5"};
  for (const char* song : {"loops.m", "ends.m"}) {
    SCOPED_TRACE(song);
    t.write_file(t.machine_path().string(), machine);
    const std::vector<uint8_t> expected = rendered(song, "", options);
    t.write_file(t.machine_path().string(), machine);
    std::vector<std::string> args = {"listen", song};
    args.insert(args.end(), options.begin(), options.end());
    const ProcessResult r = box(args);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(t.read_file("alsa.raw"), expected);
  }
}

TEST_F(BoxListenAlsa, WithoutAFileTheSavedMachinesSong) {
  t.write_file("song.m", pmd_song(300, 7));
  ASSERT_EQ(t.tavik({"song.m"}).code, 0);
  const std::vector<uint8_t> machine = t.read_file(t.machine_path().string());
  ASSERT_EQ(box({"render", "hand.wav", "--seconds", "0.5", "--rate", "48000"}).code, 0);
  const ProcessResult r = box({"listen", "--seconds", "0.5"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(t.read_file("alsa.raw"), wav_samples(t.read_file("hand.wav")));
  EXPECT_EQ(t.read_file(t.machine_path().string()), machine);
}

TEST(BoxListenRefusal, SaysWhatIsMissing) {
  Tools t;
  t.write_file("song.m", pmd_song(300, 7));
  const fs::path empty = t.work_dir() / "empty.conf";
  std::ofstream{empty};
  std::vector<std::string> nothing = kNoRom;
  nothing.push_back("PULSE_SERVER=unix:" + (t.work_dir() / "none").string());
  nothing.push_back("ALSA_CONFIG_PATH=" + empty.string());
  const std::string kNeedsGenuine =
      "tavikbox: listen needs a genuine driver resident (tavikbox run GAME/DRIVER.COM): the "
      "stand-ins make no sound\n";
  // Nothing resident, or only a stand-in: with a file or without.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"listen", "song.m"}, std::vector<std::string>{"listen"}}) {
    const ProcessResult r = t.run("tavikbox", args, nothing);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, kNeedsGenuine);
  }
  Tools standin;
  standin.write_file("song.m", pmd_song(300, 7));
  ASSERT_EQ(standin.box({"load", "pmd"}).code, 0);
  EXPECT_EQ(standin.run("tavikbox", {"listen", "song.m"}, nothing).err, kNeedsGenuine);
  // No server and no ALSA device: one line, and the machine as it was.
  ASSERT_EQ(t.box({"run", driver("TPMD.COM")}).code, 0);
  const std::vector<uint8_t> machine = t.read_file(t.machine_path().string());
  const ProcessResult r = t.run("tavikbox", {"listen", "song.m"}, nothing);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err,
            "tavikbox: cannot play sound: no sound server (PipeWire or PulseAudio: Connection "
            "refused) and no ALSA device (default: No such file or directory)\n");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(t.read_file(t.machine_path().string()), machine);
  // A bad option is refused before anything else.
  const ProcessResult rate = t.run("tavikbox", {"listen", "song.m", "--rate", "8000"}, nothing);
  EXPECT_EQ(rate.code, 1);
  EXPECT_EQ(rate.err, "tavikbox: --rate is 55466, 48000 or 44100, not '8000'\n");
}

}  // namespace
}  // namespace tavik::test
