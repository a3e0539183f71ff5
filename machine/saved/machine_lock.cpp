#include "machine/saved/machine_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <optional>
#include <thread>
#include <utility>

#include "machine/memory/host_error.h"
#include "machine/saved/machine_file.h"

namespace tavik {

namespace {

[[noreturn]] void lock_not_a_file(const std::string& lock_path) {
  throw HostError("the lock file " + lock_path +
                  " is not a regular file (a link, a directory or a device); remove it");
}

int open_lock(const std::string& lock_path) {
  // Never through a link: a link there would have its target truncated and overwritten.
  const int fd = ::open(lock_path.c_str(),
                        O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0600);
  if (fd < 0) {
    if (errno == ELOOP) lock_not_a_file(lock_path);
    throw HostError("cannot open the lock file " + lock_path + " (" + errno_text(errno) +
                    "); check that its directory is writable");
  }
  if (struct stat st{}; ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    lock_not_a_file(lock_path);
  }
  return fd;
}

int open_lock_to_read(const std::string& lock_path) {
  // A reader creates nothing, so it works in a directory it cannot write. Without a lock
  // file (or one it cannot open) it reads unlocked, which is safe: a save replaces the
  // file by a rename, so a reader sees the old machine or the new one, never a mix.
  const int fd =
      ::open(lock_path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    if (errno == ELOOP) lock_not_a_file(lock_path);
    return -1;
  }
  if (struct stat st{}; ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    lock_not_a_file(lock_path);
  }
  return fd;
}

// The holder named in the lock file, when that process still runs: "tavik (pid 123)".
std::optional<std::string> lock_holder(int fd) {
  char buf[128];
  const ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
  if (n <= 0) return std::nullopt;
  buf[n] = '\0';
  char name[64] = {0};
  long pid = 0;
  if (std::sscanf(buf, "%ld %63s", &pid, name) != 2 || pid <= 0) return std::nullopt;
  if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) return std::nullopt;
  return std::string(name) + " (pid " + std::to_string(pid) + ")";
}

// Takes the lock on `fd`, which is closed when it cannot be taken.
void take_lock(int fd, int operation, const std::string& machine_path,
               std::chrono::milliseconds lock_wait) {
  // Parallel runs queue up here; a run that holds it does so only for one program run. A
  // shared lock waits only for a run that changes the machine.
  const auto deadline = std::chrono::steady_clock::now() + lock_wait;
  auto pause = std::chrono::milliseconds(1);
  while (::flock(fd, operation | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK && errno != EINTR) {
      const int e = errno;
      ::close(fd);
      throw HostError("cannot lock the saved machine " + machine_path + " (" + errno_text(e) + ")");
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      const std::optional<std::string> holder = lock_holder(fd);
      ::close(fd);
      throw HostError("the saved machine " + machine_path + " is locked by " +
                      holder.value_or("another run") + " for longer than " +
                      (lock_wait.count() < 1000 ? std::to_string(lock_wait.count()) + " ms"
                                                : std::to_string(lock_wait.count() / 1000) + " s") +
                      "; try again when it has finished");
    }
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(8));
  }
  if (operation != LOCK_EX) return;
  // Who holds it, for a run that gives up waiting. Not flushed: it matters only while this
  // process lives.
  const std::string holder =
      std::to_string(::getpid()) + " " + program_invocation_short_name + "\n";
  if (::pwrite(fd, holder.data(), holder.size(), 0) == static_cast<ssize_t>(holder.size()))
    (void)!::ftruncate(fd, static_cast<off_t>(holder.size()));
}

}  // namespace

MachineLock::MachineLock(const std::string& machine_path, Kind kind,
                         std::chrono::milliseconds wait) {
  const std::string lock_path = machine_path + ".lock";
  const bool shared = kind == Kind::kShared;
  fd_ = shared ? open_lock_to_read(lock_path) : open_lock(lock_path);
  // A constructor that throws runs no destructor, so take_lock closes the file itself.
  if (fd_ >= 0) take_lock(fd_, shared ? LOCK_SH : LOCK_EX, machine_path, wait);
}

MachineLock::~MachineLock() {
  if (fd_ >= 0) ::close(fd_);
}

MachineLock::MachineLock(MachineLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

MachineLock& MachineLock::operator=(MachineLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

}  // namespace tavik
