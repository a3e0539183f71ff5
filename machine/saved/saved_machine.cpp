#include "machine/saved/saved_machine.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <thread>

#include "machine/saved/machine_image.h"

namespace tavik {

namespace {

// --- test hooks ----------------------------------------------------------------------------------
// Read only when set, so that tests can widen the moments they aim at:
//   TAVIK_TEST_LOCK_WAIT_MS        how long to wait for the lock instead of the usual time
//   TAVIK_TEST_PAUSE_AFTER_LOAD_MS pause with the lock held once the machine is loaded
//   TAVIK_TEST_PAUSE_IN_WRITE_MS   pause after half the temporary file is written

std::optional<std::chrono::milliseconds> test_setting(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return std::nullopt;
  char* end = nullptr;
  const unsigned long ms = std::strtoul(v, &end, 10);
  if (*end != '\0' || ms > 600000) return std::nullopt;
  return std::chrono::milliseconds(ms);
}

void test_pause(const char* name) {
  if (auto ms = test_setting(name)) std::this_thread::sleep_for(*ms);
}

// --- files -------------------------------------------------------------------------------------

std::string errno_text(int e) {
  return std::strerror(e);
}

std::string directory_of(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Creates the directory and its missing parents, the new ones private to the user.
void make_directories(const std::string& dir) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) {
    if (!S_ISDIR(st.st_mode))
      throw HostError(dir +
                      " is not a directory; set TAVIK_MACHINE to a file in a "
                      "writable directory");
    return;
  }
  const std::string parent = directory_of(dir);
  if (parent != dir) make_directories(parent);
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
    throw HostError("cannot create the state directory " + dir + " (" + errno_text(errno) +
                    "); set TAVIK_MACHINE to a file in a writable directory");
}

[[noreturn]] void not_a_file(const std::string& path) {
  throw HostError("the saved machine " + path +
                  " is not a regular file; set TAVIK_MACHINE to a file name");
}

[[noreturn]] void lock_not_a_file(const std::string& lock_path) {
  throw HostError("the lock file " + lock_path +
                  " is not a regular file (a link, a directory or a device); remove it");
}

// The file that `path` names once every link at its last component is followed (its
// directories stay as given, so that messages show the user's path). A dangling link gives
// the path it points at, where the first save creates the machine.
std::string final_target(std::string path) {
  for (int hops = 0;; ++hops) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    if (hops == 40)
      throw HostError("the saved machine " + path +
                      " is a link in a loop of links; set TAVIK_MACHINE to a file name");
    std::string target(static_cast<size_t>(PATH_MAX), '\0');
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n < 0 || static_cast<size_t>(n) >= target.size())
      throw HostError("cannot read the link " + path + " (" +
                      errno_text(n < 0 ? errno : ENAMETOOLONG) +
                      "); set TAVIK_MACHINE to a file name");
    target.resize(static_cast<size_t>(n));
    if (target.empty()) return path;
    path = target[0] == '/' ? target : directory_of(path) + "/" + target;
  }
}

// Writes all of `data`; the errno of the failure, or 0.
int write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return EIO;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

// The whole file, or nullopt when it does not exist. Never waits on a pipe or a device.
std::optional<std::string> read_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  auto fail = [&](int e) -> std::optional<std::string> {
    if (fd >= 0) ::close(fd);
    throw HostError("cannot read the saved machine " + path + " (" + errno_text(e) +
                    "); check its permissions or set TAVIK_MACHINE");
  };
  if (fd < 0) {
    if (errno == ENOENT) return std::nullopt;
    return fail(errno);
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail(errno);
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    not_a_file(path);
  }
  std::string data(static_cast<size_t>(st.st_size) + 1, '\0');
  size_t got = 0;
  for (;;) {
    if (got == data.size()) data.resize(data.size() * 2);
    const ssize_t n = ::read(fd, data.data() + got, data.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(errno);
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  data.resize(got);
  return data;
}

// What to do about a failed save, by its cause.
std::string save_advice(int e, const std::string& dir) {
  switch (e) {
    case ENOSPC:
    case EDQUOT:
      return "free some space on the disk of " + dir;
    case EFBIG:
      return "raise the file size limit (ulimit -f)";
    case EISDIR:
    case EEXIST:
    case ENOTDIR:
      return "something else stands at that name or at its temporary file; remove it";
    default:
      return "check that " + dir + " is writable";
  }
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

// Restores the disposition of SIGXFSZ when it goes out of scope.
class IgnoreFileSizeSignal {
 public:
  // Past the file size limit a write fails with EFBIG instead of ending the process, so
  // the failure is reported and the old machine kept.
  IgnoreFileSizeSignal() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ok_ = ::sigaction(SIGXFSZ, &ignore, &old_) == 0;
  }
  ~IgnoreFileSizeSignal() {
    if (ok_) ::sigaction(SIGXFSZ, &old_, nullptr);
  }
  IgnoreFileSizeSignal(const IgnoreFileSizeSignal&) = delete;
  IgnoreFileSizeSignal& operator=(const IgnoreFileSizeSignal&) = delete;

 private:
  struct sigaction old_ {};
  bool ok_ = false;
};

// The user's home directory from /etc/passwd, for when HOME is not set. Read directly
// rather than through the name service, which a static program cannot load safely.
std::string home_from_passwd(uid_t uid) {
  FILE* f = std::fopen("/etc/passwd", "re");
  if (f == nullptr) return "";
  std::string home;
  char line[1024];
  while (home.empty() && std::fgets(line, sizeof line, f) != nullptr) {
    // name:password:uid:gid:gecos:home:shell
    std::string_view fields[7];
    std::string_view rest(line, std::strcspn(line, "\n"));
    size_t n = 0;
    for (; n < 7; ++n) {
      const size_t colon = rest.find(':');
      fields[n] = rest.substr(0, colon);
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
    if (n < 5 || fields[2] != std::to_string(uid) || fields[5].empty()) continue;
    home = std::string(fields[5]);
  }
  std::fclose(f);
  return home;
}

}  // namespace

std::string default_machine_path() {
  if (const char* p = std::getenv("TAVIK_MACHINE"); p != nullptr && *p != '\0') return p;
  // XDG: a relative value is invalid and is ignored.
  if (const char* x = std::getenv("XDG_STATE_HOME"); x != nullptr && x[0] == '/')
    return std::string(x) + "/tavik/machine";
  std::string home;
  if (const char* h = std::getenv("HOME"); h != nullptr && *h != '\0') {
    home = h;
  } else {
    home = home_from_passwd(::getuid());
  }
  if (home.empty()) throw HostError("no home directory for the saved machine; set TAVIK_MACHINE");
  return home + "/.local/state/tavik/machine";
}

SavedMachine::SavedMachine(std::string path, RoutineKinds kinds, Start start,
                           std::chrono::milliseconds lock_wait)
    : path_(std::move(path)) {
  if (path_.empty()) throw HostError("TAVIK_MACHINE is empty; set it to a file name");
  // A link at the machine's name stays a link: the lock, the temporary file and the
  // rename all go beside the file it names.
  path_ = final_target(path_);
  const bool read_only = start == Start::kReadOnly;
  if (!read_only) make_directories(directory_of(path_));
  // A device or a pipe at the machine's name is refused before anything is created beside it
  // or renamed over it.
  if (struct stat st{}; ::stat(path_.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) not_a_file(path_);

  lock_wait = test_setting("TAVIK_TEST_LOCK_WAIT_MS").value_or(lock_wait);
  lock_fd_ = read_only ? open_lock_to_read(path_ + ".lock") : open_lock(path_ + ".lock");
  if (lock_fd_ >= 0) take_lock(read_only ? LOCK_SH : LOCK_EX, lock_wait);

  try {
    machine_ = std::make_unique<Machine>(kinds);
    if (start != Start::kFresh) {
      if (std::optional<std::string> image = read_file(path_)) {
        try {
          deserialize_machine(*image, *machine_);
          loaded_ = std::move(image);
          loaded_run_serial_ = machine_->run_serial;
        } catch (const MachineImageError& e) {
          const std::string what =
              e.other_version ? " was written by another version (" : " is damaged (";
          throw HostError("the saved machine " + path_ + what + e.what() +
                          "); run `tavikbox reset` to start a fresh one");
        }
      }
    }
  } catch (...) {
    if (lock_fd_ >= 0) ::close(lock_fd_);
    throw;
  }
  read_only_ = read_only;
  test_pause("TAVIK_TEST_PAUSE_AFTER_LOAD_MS");
}

int SavedMachine::open_lock(const std::string& lock_path) {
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

int SavedMachine::open_lock_to_read(const std::string& lock_path) {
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

void SavedMachine::take_lock(int operation, std::chrono::milliseconds lock_wait) {
  // Parallel runs queue up here; a run that holds it does so only for one program run. A
  // shared lock waits only for a run that changes the machine.
  const auto deadline = std::chrono::steady_clock::now() + lock_wait;
  auto pause = std::chrono::milliseconds(1);
  while (::flock(lock_fd_, operation | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK && errno != EINTR) {
      const int e = errno;
      ::close(lock_fd_);
      throw HostError("cannot lock the saved machine " + path_ + " (" + errno_text(e) + ")");
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      const std::optional<std::string> holder = lock_holder(lock_fd_);
      ::close(lock_fd_);
      throw HostError("the saved machine " + path_ + " is locked by " +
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
  if (::pwrite(lock_fd_, holder.data(), holder.size(), 0) == static_cast<ssize_t>(holder.size()))
    (void)!::ftruncate(lock_fd_, static_cast<off_t>(holder.size()));
}

SavedMachine::~SavedMachine() {
  if (lock_fd_ >= 0) ::close(lock_fd_);  // releases the lock
}

void SavedMachine::save() {
  if (read_only_) throw std::logic_error("a saved machine opened to read is never saved");
  // A broken arena would make every later run fail: such a machine is never saved.
  if (const std::string damage = machine_->dos.arena_damage(); !damage.empty())
    throw HostError("the machine's memory arena is damaged (" + damage +
                    "), so it is not saved; nothing of this run was kept: run `tavikbox reset` "
                    "if it happens again");
  if (loaded_) {
    // Every run counts itself, so compare at the counter that was loaded.
    Machine& m = *machine_;
    const uint32_t run_serial = m.run_serial;
    m.run_serial = loaded_run_serial_;
    const bool unchanged = serialize_machine(m) == *loaded_;
    m.run_serial = run_serial;
    if (unchanged) return;
  }
  std::string image = serialize_machine(*machine_);
  const std::string dir = directory_of(path_);
  // One name, used only under the lock, so that a run killed while writing leaves nothing
  // that the next save does not replace.
  const std::string tmp = path_ + ".tmp";
  auto fail = [&](const char* step, int e, bool remove) {
    if (remove) ::unlink(tmp.c_str());
    throw HostError("cannot save the machine to " + path_ + " (" + step + ": " + errno_text(e) +
                    "); nothing of this run was kept: " + save_advice(e, dir));
  };
  IgnoreFileSizeSignal no_sigxfsz;
  if (::unlink(tmp.c_str()) != 0 && errno != ENOENT)
    fail("remove the temporary file", errno, false);
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) fail("create", errno, false);
  const std::string_view all(image);
  int e = write_all(fd, all.substr(0, all.size() / 2));
  if (e == 0) {
    test_pause("TAVIK_TEST_PAUSE_IN_WRITE_MS");
    e = write_all(fd, all.substr(all.size() / 2));
  }
  if (e != 0) {
    ::close(fd);
    fail("write", e, true);
  }
  if (::fsync(fd) != 0) {
    e = errno;
    ::close(fd);
    fail("flush", e, true);
  }
  if (::close(fd) != 0) fail("close", errno, true);
  if (::rename(tmp.c_str(), path_.c_str()) != 0) fail("rename", errno, true);
  // The rename itself reaches the disk with the directory.
  const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  loaded_run_serial_ = machine_->run_serial;
  loaded_ = std::move(image);
}

}  // namespace tavik
