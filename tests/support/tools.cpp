/*
 * Starts programs from TAVIK_BIN_DIR as child processes and hands back what they print and their
 * exit code. The constructor makes the directories that later calls share, and the destructor
 * removes them. The named launchers and play all end in run, which prepares arguments and
 * environment, forks, drains both output pipes and then waits for the child. Each child gets the
 * same machine path in TAVIK_MACHINE unless the caller's extra settings replace it, so what one
 * run saves there is open to the next.
 */
#include "tests/support/tools.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "tests/support/host_files.h"

extern char** environ;

namespace tavik::test {

namespace {

// Settings of the calling environment that would change what the programs do.
bool overridden(std::string_view entry) {
  // The names keep their "=", so a variable whose name merely starts the same, such as NO_COLORS,
  // is passed on.
  for (std::string_view name : {"TAVIK_MACHINE=", "TAVIK_CONSOLE=", "NO_COLOR="})
    if (entry.substr(0, name.size()) == name) return true;
  return false;
}

std::string name_of(std::string_view entry) {
  // An entry without "=" is returned whole, because find then gives npos.
  return std::string(entry.substr(0, entry.find('=')));
}

// Reads both pipes until the child has closed them, so neither can fill up and stall it.
void drain(int out_fd, int err_fd, std::string& out, std::string& err) {
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string* sinks[2] = {&out, &err};
  int open = 2;
  char buf[1 << 14];
  while (open > 0) {
    if (::poll(fds, 2, -1) < 0) {
      // A signal may interrupt the wait; that is no failure, so the loop polls again.
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // POLLHUP and POLLERR also lead to a read, since only a read result of 0 or an error ends a
      // stream, and bytes may still be waiting after a hang-up.
      if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ::close(fds[i].fd);
        // poll skips negative descriptors, so the closed pipe stops waking the loop while the
        // other is still open.
        fds[i].fd = -1;
        --open;
      } else {
        sinks[i]->append(buf, static_cast<size_t>(n));
      }
    }
  }
}

}  // namespace

Tools::Tools() {
  const char* tmp = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset. mkdtemp replaces the X's in place, so the pattern must be a
  // writable string and holds the real path afterwards.
  std::string pattern =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/tavik-test-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr)
    throw std::runtime_error("cannot make a temporary directory: " +
                             std::string(std::strerror(errno)));
  root_ = pattern;
  work_ = root_ / "work";
  machine_ = root_ / "state" / "machine";
  std::filesystem::create_directories(work_);
}

Tools::~Tools() {
  std::error_code ec;
  // The error_code overload is used because a destructor must not throw.
  std::filesystem::remove_all(root_, ec);
}

ProcessResult Tools::tavik(const std::vector<std::string>& args) {
  return run("tavik", args);
}
ProcessResult Tools::taviksp(const std::vector<std::string>& args) {
  return run("taviksp", args);
}
ProcessResult Tools::box(const std::vector<std::string>& args) {
  return run("tavikbox", args);
}

ProcessResult Tools::run(const std::string& program, const std::vector<std::string>& args,
                         const std::vector<std::string>& env) {
  const std::string path = std::string(TAVIK_BIN_DIR) + "/" + program;

  // Everything the child needs is built before the fork.
  std::vector<std::string> envs;
  for (char** e = environ; *e != nullptr; ++e)
    if (!overridden(*e)) envs.emplace_back(*e);
  envs.push_back("TAVIK_MACHINE=" + machine_.string());
  envs.push_back("TAVIK_CONSOLE=sjis");
  for (const std::string& extra : env) {
    const std::string name = name_of(extra);
    // Older entries of the same name go first, so a caller can override even the two settings
    // added above without leaving a duplicate.
    std::erase_if(envs, [&](const std::string& s) { return name_of(s) == name; });
    envs.push_back(extra);
  }
  std::vector<char*> envp;
  // These pointers lead into the strings of envs, so they are taken only once that vector has
  // stopped changing.
  for (std::string& s : envs) envp.push_back(s.data());
  envp.push_back(nullptr);

  std::vector<std::string> argv_s{path};
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& s : argv_s) argv.push_back(s.data());
  argv.push_back(nullptr);
  const std::string cwd = work_.string();

  int out_pipe[2], err_pipe[2];
  // With O_CLOEXEC the pipe's own descriptors vanish at exec, while the dup2 copies on standard
  // output and error stay open.
  if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe: " + std::string(std::strerror(errno)));

  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork: " + std::string(std::strerror(errno)));
  if (pid == 0) {
    // Only async-signal-safe calls from here on.
    ::dup2(out_pipe[1], STDOUT_FILENO);
    ::dup2(err_pipe[1], STDERR_FILENO);
    const int null_in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (null_in >= 0) ::dup2(null_in, STDIN_FILENO);
    // 126 means the working directory could not be entered, 127 that exec failed; a program
    // exiting with the same code looks identical.
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    ::execve(path.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);

  ProcessResult result;
  // Draining comes before waitpid, as a child blocked on a full pipe would never exit. The
  // parent's write ends must already be closed, or end of file would never arrive.
  drain(out_pipe[0], err_pipe[0], result.out, result.err);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A child killed by a signal is reported as 128 plus its number, so SIGABRT (6) gives 134.
  if (WIFEXITED(status))
    result.code = WEXITSTATUS(status);
  else if (WIFSIGNALED(status))
    result.code = 128 + WTERMSIG(status);
  return result;
}

void Tools::write_file(const std::string& name, const std::vector<uint8_t>& bytes) {
  const std::filesystem::path p = work_ / name;
  if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!f) throw std::runtime_error("cannot write " + p.string());
}

ProcessResult Tools::play(const std::string& name, const std::vector<uint8_t>& bytes,
                          const std::vector<std::string>& args) {
  // The name is relative to the working directory, which is also where the child starts, so the
  // same string serves as its argument.
  write_file(name, bytes);
  std::vector<std::string> all{name};
  all.insert(all.end(), args.begin(), args.end());
  return tavik(all);
}

std::vector<uint8_t> Tools::read_file(const std::string& name) const {
  return read_bytes(work_ / name);
}

}  // namespace tavik::test
