#include "box/song_renders.h"

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "sound/audio_output.h"

namespace tavik {

namespace {

namespace fs = std::filesystem;

// A child's report through its pipe: "R" when the rhythm unit was keyed without its ROM
// (else "N"), then "O" with the write's outcome and errno, or "F" and why the song was not
// rendered. Short enough never to fill a pipe.
constexpr size_t kMaxMessage = 2000;

SongRenderResult render_one(Machine& m, const SongRender& song, const RenderChoice& choice,
                            Replace replace, const InputFiles& inputs) {
  SongRenderResult r;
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
                final_message(run.console);
    return r;
  }
  load_rhythm_rom(m.hardware.chip().synth(), "");
  std::stringstream samples;
  sound::AudioOutput output(samples, choice.format, choice.rate);
  std::ostringstream quiet;
  const RenderJob job{.samples = choice.samples.value_or(default_render_samples())};
  r.rhythm_without_rom = render_machine(m, job, output, quiet).rhythm_without_rom;
  const std::string_view bytes = samples.view();
  r.write = write_output(song.output,
                         std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()),
                         replace, inputs);
  return r;
}

std::string encoded(const SongRenderResult& r) {
  const std::string head = r.rhythm_without_rom ? "R" : "N";
  if (r.write)
    return head + "O" + std::to_string(r.write->outcome) + ":" + std::to_string(r.write->error);
  return head + "F" + r.message.substr(0, kMaxMessage);
}

SongRenderResult decoded(const std::string& s) {
  SongRenderResult r;
  int outcome = 0, error = 0;
  if (s.size() >= 2 && s[1] == 'O' && std::sscanf(s.c_str() + 2, "%d:%d", &outcome, &error) == 2 &&
      outcome >= WriteResult::kWritten && outcome <= WriteResult::kFailed) {
    r.write = WriteResult{.outcome = static_cast<WriteResult::Outcome>(outcome), .error = error};
  } else if (s.size() >= 2 && s[1] == 'F') {
    r.message = s.substr(2);
  } else {
    r.message = "the render ended without a word";
  }
  r.rhythm_without_rom = !s.empty() && s[0] == 'R';
  return r;
}

// The child's side: renders, reports, and ends without running the parent's exit work.
[[noreturn]] void child(int fd, Machine& m, const SongRender& song, const RenderChoice& choice,
                        Replace replace, const InputFiles& inputs) {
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

unsigned render_workers() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
    return static_cast<unsigned>(CPU_COUNT(&set));
  const long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<unsigned>(n) : 1;
}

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
  const unsigned workers = render_workers();

  auto report_ready = [&] {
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
    auto it = running.find(pid);
    if (it == running.end()) return;
    SongRenderResult r = decoded(read_all(it->second.fd));
    close(it->second.fd);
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
        if (running.empty())
          throw std::runtime_error(std::string("cannot start a render: ") + std::strerror(errno));
        reap();  // fewer at once, then
        report_ready();
        continue;
      }
      if (pid == 0) {
        close(fds[0]);
        for (const auto& [other, r] : running) close(r.fd);
        child(fds[1], base, songs[next], choice, replace, inputs);
      }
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
