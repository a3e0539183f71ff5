// Starting the built programs as processes that a test can kill, limit or leave running,
// beside tests/support/tools.h (which runs one to its end).
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/tools.h"

extern char** environ;

namespace tavik::test {

struct Spawn {
  std::string program;  // tavik, taviksp or tavikbox
  std::vector<std::string> args;
  std::vector<std::string> env;  // extra "NAME=value" settings
  std::optional<rlim_t> file_size_limit;
  bool capture_stderr = false;  // into the returned pipe; else /dev/null
};

struct Child {
  pid_t pid = -1;
  int err_fd = -1;  // standard error when captured
};

// Starts the program on the machine and in the working directory of `t`, with its output
// sent nowhere (standard error into a pipe when asked).
inline Child start(const Tools& t, const Spawn& s) {
  const std::string path = std::string(TAVIK_BIN_DIR) + "/" + s.program;
  std::vector<std::string> envs;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view v(*e);
    if (v.starts_with("TAVIK_") || v.starts_with("NO_COLOR=")) continue;
    envs.emplace_back(v);
  }
  envs.push_back("TAVIK_MACHINE=" + t.machine_path().string());
  envs.push_back("TAVIK_CONSOLE=sjis");
  envs.insert(envs.end(), s.env.begin(), s.env.end());
  std::vector<char*> envp;
  for (std::string& e : envs) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> argv_s{path};
  argv_s.insert(argv_s.end(), s.args.begin(), s.args.end());
  std::vector<char*> argv;
  for (std::string& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string cwd = t.work_dir().string();

  int err_pipe[2] = {-1, -1};
  if (s.capture_stderr && ::pipe2(err_pipe, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe: " + std::string(std::strerror(errno)));
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork: " + std::string(std::strerror(errno)));
  if (pid == 0) {
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    ::dup2(null, STDIN_FILENO);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(s.capture_stderr ? err_pipe[1] : null, STDERR_FILENO);
    if (s.file_size_limit) {
      const rlimit lim{*s.file_size_limit, *s.file_size_limit};
      ::setrlimit(RLIMIT_FSIZE, &lim);
    }
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    ::execve(path.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  if (s.capture_stderr) ::close(err_pipe[1]);
  return {pid, err_pipe[0]};
}

// Waits for the child; its exit code, or 128 + the signal that ended it.
inline int finish(Child& c, std::string* err = nullptr) {
  if (c.err_fd >= 0) {
    char buf[4096];
    for (;;) {
      const ssize_t n = ::read(c.err_fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      if (err != nullptr) err->append(buf, static_cast<size_t>(n));
    }
    ::close(c.err_fd);
    c.err_fd = -1;
  }
  int status = 0;
  while (::waitpid(c.pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

inline int run_to_end(const Tools& t, const Spawn& s, std::string* err = nullptr) {
  Spawn with_err = s;
  with_err.capture_stderr = err != nullptr;
  Child c = start(t, with_err);
  return finish(c, err);
}

}  // namespace tavik::test
