/*
 * Renders a list of songs in forked child processes, one per song, and hands the results to the
 * caller in list order. The parent's loop forks while songs and worker slots remain; otherwise it
 * waits for one child, decodes the report from that child's pipe and keeps it until the songs
 * before it are reported. A child works on its copy-on-write image of the base machine, so nothing
 * it does there reaches the parent or another song. Running pids are also held in a global atomic
 * array, from which the signal handler ends and reaps the children.
 */
#include "box/song_renders.h"

#include <sched.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "box/song_tags.h"
#include "box/song_warnings.h"
#include "sound/audio_output.h"

namespace tavik {

namespace {

namespace fs = std::filesystem;

// A child's report through its pipe: "R" when the rhythm unit was keyed without its ROM
// (else "N"), "L" with the song's length (kind, source, intro and loop in samples) and
// ";", each warning as "W", its length in bytes, ":" and its text, then "O" with the
// write's outcome and errno, or "F" and why the song was not rendered. Short enough never
// to fill a pipe.
constexpr size_t kMaxMessage = 2000;
// Eight warnings and one message of 2000 bytes each come to 18000 bytes plus short headings, well
// under Linux's usual 65536-byte pipe. The parent reads a pipe only after its child has exited, so
// a child blocked on a full pipe would never exit.
constexpr size_t kMaxWarnings = 8;

// Returns with `write` set when opening, writing or committing the output settled the outcome, and
// with `message` set when the song could not be readied or played, or an audio error carries no
// errno.
SongRenderResult render_one(Machine& m, const SongRender& song, const RenderChoice& choice,
                            Replace replace, const InputFiles& inputs) {
  SongRenderResult r;
  // The render goes straight into its temporary file, so a child's memory stays small
  // whatever the length.
  OutputFile output;
  if (const WriteResult w = output.open(song.output, replace, inputs); !w.ok()) {
    r.write = w;
    return r;
  }
  const Readied readied = ready_for_song(m, song.needs, true);
  if (!readied.error.empty()) {
    r.message = readied.error;
    return r;
  }
  std::vector<std::string> args{"TAVIK", song.player_name};
  if (song.number != 0) args.push_back(std::to_string(song.number));
  const PlayerRun run = run_player_in(m, song.file.parent_path(), args);
  if (run.code != 0) {
    r.message = "the player ended with code " + std::to_string(run.code) + ": " +
                outcome_text(run.code, run.report);
    return r;
  }
  load_rhythm_rom(m.hardware.chip().synth(), choice.rom);
  // Asked once the player has started the song, since the driver must hold it by now. This and
  // find_song_length below work on copies of `m`, so the render still begins where the player left
  // off.
  r.warnings = song_warnings(m, song.file.parent_path());
  std::ostringstream quiet;
  // The song's length is found for the report even when the render's is fixed.
  const SongLength length = find_song_length(m, choice.loops);
  r.length = length;
  RenderJob job;
  job.plan = choice.samples ? fixed_plan(*choice.samples, choice.fade)
                            : song_plan(length, choice.loops, choice.fade);
  job.chip = choice.chip;
  try {
    sound::AudioOutput audio(output.fd(), output.seekable(), choice.format, choice.rate,
                             song_tags(run.report, song.file, song.number), job.plan.end);
    const RenderResult rendered = render_machine(m, job, audio, quiet);
    r.rhythm_without_rom = rendered.rhythm_without_rom;
    if (rendered.silent) r.warnings.emplace_back(kSilentRender);
  } catch (const sound::AudioWriteError& e) {
    if (e.error == 0) {
      r.message = e.what();
      return r;
    }
    r.write = WriteResult{.outcome = WriteResult::kFailed, .error = e.error};
    return r;
  }
  r.write = output.commit();
  return r;
}

// Writes what `decoded` reads, so the two must change together. A looping song found from the
// stream, with intro 10, loop 20 and one warning, begins "NL0:1:10:20;W5:hello". The size lets a
// warning's text itself hold ":" or ";".
std::string encoded(const SongRenderResult& r) {
  std::string head = r.rhythm_without_rom ? "R" : "N";
  if (const std::optional<SongLength>& l = r.length)
    head += "L" + std::to_string(static_cast<int>(l->kind)) + ":" +
            std::to_string(static_cast<int>(l->source)) + ":" + std::to_string(l->intro) + ":" +
            std::to_string(l->loop) + ";";
  for (size_t i = 0; i < r.warnings.size() && i < kMaxWarnings; ++i) {
    const std::string w = r.warnings[i].substr(0, kMaxMessage);
    head += "W" + std::to_string(w.size()) + ":" + w;
  }
  if (r.write)
    return head + "O" + std::to_string(r.write->outcome) + ":" + std::to_string(r.write->error);
  return head + "F" + r.message.substr(0, kMaxMessage);
}

// Keeps the first letter in place and erases each length or warning once read, which moves the
// next field's letter to index 1. An empty report, from a child that died before writing, reaches
// the last branch.
SongRenderResult decoded(std::string s) {
  SongRenderResult r;
  r.rhythm_without_rom = !s.empty() && s[0] == 'R';
  if (s.size() >= 2 && s[1] == 'L') {
    const size_t end = s.find(';');
    int kind = 0, source = 0;
    unsigned long long intro = 0, loop = 0;
    if (end != std::string::npos &&
        std::sscanf(s.c_str() + 2, "%d:%d:%llu:%llu", &kind, &source, &intro, &loop) == 4 &&
        kind >= 0 && kind <= static_cast<int>(SongLength::Kind::kUnknown) && source >= 0 &&
        source <= static_cast<int>(SongLength::Source::kNone))
      r.length = SongLength{.kind = static_cast<SongLength::Kind>(kind),
                            .source = static_cast<SongLength::Source>(source),
                            .intro = intro,
                            .loop = loop};
    s.erase(1, end == std::string::npos ? std::string::npos : end);
  }
  while (s.size() >= 2 && s[1] == 'W') {
    const size_t colon = s.find(':', 2);
    size_t size = 0;
    if (colon == std::string::npos ||
        std::from_chars(s.data() + 2, s.data() + colon, size).ptr != s.data() + colon ||
        s.size() - colon - 1 < size)
      break;
    r.warnings.push_back(s.substr(colon + 1, size));
    s.erase(1, colon + size);
  }
  int outcome = 0, error = 0;
  if (s.size() >= 2 && s[1] == 'O' && std::sscanf(s.c_str() + 2, "%d:%d", &outcome, &error) == 2 &&
      outcome >= WriteResult::kWritten && outcome <= WriteResult::kTerminal) {
    r.write = WriteResult{.outcome = static_cast<WriteResult::Outcome>(outcome), .error = error};
  } else if (s.size() >= 2 && s[1] == 'F') {
    r.message = s.substr(2);
  } else {
    r.message = "the render ended without a word";
  }
  return r;
}

// The running children, for the signal handler to end and reap: a slot holds a pid, or 0.
constexpr unsigned kMostWorkers = 256;
// Atomic because the handler can interrupt the parent in the middle of an update. render_songs
// caps its workers at the array's size, so each running child finds a free slot.
std::array<std::atomic<pid_t>, kMostWorkers> g_children{};
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};
std::array<struct sigaction, std::size(kEndingSignals)> g_before{};

void note_child(pid_t pid) {
  for (std::atomic<pid_t>& slot : g_children) {
    pid_t none = 0;
    if (slot.compare_exchange_strong(none, pid)) return;
  }
}

void forget_child(pid_t pid) {
  for (std::atomic<pid_t>& slot : g_children) {
    pid_t was = pid;
    slot.compare_exchange_strong(was, 0);
  }
}

// Ends every render still running and waits for it (each removes its own temporary file),
// then lets the signal do what it did before.
extern "C" void end_children(int sig) {
  for (std::atomic<pid_t>& slot : g_children)
    if (const pid_t pid = slot.load(); pid > 0) ::kill(pid, SIGTERM);
  // A second pass, so that the children have all been told to stop before the first wait and can
  // wind down together.
  for (std::atomic<pid_t>& slot : g_children)
    if (const pid_t pid = slot.exchange(0); pid > 0)
      while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
  // The old action is put back before raising. The signal is blocked while its handler runs, so
  // the raised one is delivered after the return and meets that old action.
  for (size_t i = 0; i < std::size(kEndingSignals); ++i)
    if (kEndingSignals[i] == sig) ::sigaction(sig, &g_before[i], nullptr);
  ::raise(sig);
}

// Installs end_children for the length of the renders.
class ChildrenEndWithSignals {
 public:
  ChildrenEndWithSignals() {
    struct sigaction on {};
    on.sa_handler = end_children;
    sigemptyset(&on.sa_mask);
    for (size_t i = 0; i < std::size(kEndingSignals); ++i) {
      ::sigaction(kEndingSignals[i], nullptr, &g_before[i]);
      // A signal the process was started ignoring stays ignored, as SIGHUP does under nohup.
      if (g_before[i].sa_handler != SIG_IGN) ::sigaction(kEndingSignals[i], &on, nullptr);
    }
  }
  ~ChildrenEndWithSignals() {
    for (size_t i = 0; i < std::size(kEndingSignals); ++i)
      ::sigaction(kEndingSignals[i], &g_before[i], nullptr);
  }
};

// The child's side: renders, reports, and ends without running the parent's exit work.
[[noreturn]] void child(int fd, pid_t parent, Machine& m, const SongRender& song,
                        const RenderChoice& choice, Replace replace, const InputFiles& inputs) {
  // It ends with its parent, and a signal ends it as it ends any output's writer.
  for (std::atomic<pid_t>& slot : g_children) slot.store(0);
  for (size_t i = 0; i < std::size(kEndingSignals); ++i)
    ::sigaction(kEndingSignals[i], &g_before[i], nullptr);
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  // If the parent died before prctl took effect, no death signal will come; the changed parent pid
  // shows it.
  if (::getppid() != parent) _exit(1);
  SongRenderResult r;
  try {
    r = render_one(m, song, choice, replace, inputs);
  } catch (const RenderRefusal& e) {
    r.message = e.line;
  } catch (const std::exception& e) {
    r.message = e.what();
  }
  const std::string report = encoded(r);
  for (size_t at = 0; at < report.size();) {
    const ssize_t n = write(fd, report.data() + at, report.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    at += static_cast<size_t>(n);
  }
  _exit(0);
}

// Reads to end of file, which comes only once no process holds the write end. The parent closes
// its copy before the next fork, so no other child inherits it.
std::string read_all(int fd) {
  std::string s;
  char buf[4096];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    s.append(buf, static_cast<size_t>(n));
  }
  return s;
}

}  // namespace

// The affinity mask comes first because it shows limits such as taskset's: 2 cores allowed on a
// 16-core host give 2. The count of online processors is the fallback, and the result is at least
// 1.
unsigned render_workers() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
    return static_cast<unsigned>(CPU_COUNT(&set));
  const long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<unsigned>(n) : 1;
}

// Waits for any child of the process, so the caller should have no other children running: their
// exit status would be taken here and dropped.
void render_songs(Machine& base, const std::vector<SongRender>& songs, const RenderChoice& choice,
                  Replace replace, const InputFiles& inputs,
                  const std::function<void(size_t, const SongRenderResult&)>& done) {
  struct Running {
    size_t index;
    int fd;
  };
  std::map<pid_t, Running> running;
  std::map<size_t, SongRenderResult> finished;
  size_t next = 0, reported = 0;
  const unsigned workers = std::min(render_workers(), kMostWorkers);
  const pid_t parent = ::getpid();
  const ChildrenEndWithSignals signals;

  auto report_ready = [&] {
    // Goes on only from the first unreported index: if song 2 finishes first, it stays in
    // `finished` until songs 0 and 1 have been passed to `done`.
    for (auto it = finished.find(reported); it != finished.end(); it = finished.find(reported)) {
      done(reported, it->second);
      finished.erase(it);
      ++reported;
    }
  };
  auto reap = [&] {
    int status = 0;
    const pid_t pid = waitpid(-1, &status, 0);
    if (pid < 0)
      throw std::runtime_error(std::string("waiting for a render: ") + std::strerror(errno));
    forget_child(pid);
    auto it = running.find(pid);
    if (it == running.end()) return;
    SongRenderResult r = decoded(read_all(it->second.fd));
    close(it->second.fd);
    // A child killed after reporting a write outcome keeps that outcome; otherwise the signal
    // replaces the message.
    if (WIFSIGNALED(status) && !r.write)
      r.message = "the render was ended by signal " + std::to_string(WTERMSIG(status));
    finished[it->second.index] = std::move(r);
    running.erase(it);
  };

  while (next < songs.size() || !running.empty()) {
    if (next < songs.size() && running.size() < workers) {
      int fds[2];
      if (pipe(fds) != 0)
        throw std::runtime_error(std::string("cannot start a render: ") + std::strerror(errno));
      const pid_t pid = fork();
      if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        // With no child running there is none to wait for, so the failure is final. Otherwise one
        // is reaped and the same song is tried again, since `next` has not moved.
        if (running.empty())
          throw std::runtime_error(std::string("cannot start a render: ") + std::strerror(errno));
        reap();  // fewer at once, then
        report_ready();
        continue;
      }
      if (pid == 0) {
        close(fds[0]);
        for (const auto& [other, r] : running) close(r.fd);
        child(fds[1], parent, base, songs[next], choice, replace, inputs);
      }
      note_child(pid);
      close(fds[1]);
      running[pid] = Running{next, fds[0]};
      ++next;
      continue;
    }
    reap();
    report_ready();
  }
  report_ready();
}

}  // namespace tavik
