/*
 * Finds, reads and replaces one file on disk through POSIX calls. final_target has to come before
 * a save, since replace_file renames over the path it gets and would replace a link itself instead
 * of the file behind it. read_file tells a missing file from an unreadable one, and replace_file
 * returns only once the new image has its final name. Failures throw HostError, except in
 * write_all, which returns the errno so that its caller decides.
 */
#include "machine/saved/machine_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>

#include "machine/memory/host_error.h"
#include "machine/saved/test_pauses.h"

namespace tavik {

namespace {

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

// Restores the disposition of SIGXFSZ when it goes out of scope.
class IgnoreFileSizeSignal {
 public:
  // Past the file size limit a write fails with EFBIG instead of ending the process, so
  // the failure is reported and the old machine kept.
  IgnoreFileSizeSignal() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    // The destructor restores only what was really saved; without ok_, a failed call here would
    // lead to installing the zeroed old_.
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

}  // namespace

std::string errno_text(int e) {
  return std::strerror(e);
}

// Gives "/a" for "/a/b", "/" for "/a" and "." for "a".
std::string directory_of(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

void make_directories(const std::string& dir) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) {
    if (!S_ISDIR(st.st_mode))
      throw HostError(dir +
                      " is not a directory; set TAVIK_MACHINE to a file in a "
                      "writable directory");
    return;
  }
  // Parents are made first: for a/b/c with only a present, b is made and then c. The recursion
  // ends at "/" or ".", which are their own parents.
  const std::string parent = directory_of(dir);
  if (parent != dir) make_directories(parent);
  // EEXIST passes because another process may have made the directory since the stat.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
    throw HostError("cannot create the state directory " + dir + " (" + errno_text(errno) +
                    "); set TAVIK_MACHINE to a file in a writable directory");
}

void not_a_file(const std::string& path) {
  throw HostError("the saved machine " + path +
                  " is not a regular file; set TAVIK_MACHINE to a file name");
}

std::string final_target(std::string path) {
  for (int hops = 0;; ++hops) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    // Forty links are followed; a forty-first is refused.
    if (hops == 40)
      throw HostError("the saved machine " + path +
                      " is a link in a loop of links; set TAVIK_MACHINE to a file name");
    std::string target(static_cast<size_t>(PATH_MAX), '\0');
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    // readlink cuts a long target without an error, so a full buffer is taken as a cut one.
    if (n < 0 || static_cast<size_t>(n) >= target.size())
      throw HostError("cannot read the link " + path + " (" +
                      errno_text(n < 0 ? errno : ENAMETOOLONG) +
                      "); set TAVIK_MACHINE to a file name");
    target.resize(static_cast<size_t>(n));
    if (target.empty()) return path;
    // A relative target counts from the link's own directory: /a/m pointing to ../b/m becomes
    // /a/../b/m.
    path = target[0] == '/' ? target : directory_of(path) + "/" + target;
  }
}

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

std::optional<std::string> read_file(const std::string& path) {
  // O_NONBLOCK keeps the open from hanging on a pipe without a writer; the type check after fstat
  // then refuses it.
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
  // The spare byte lets a 1000-byte file end without growing the buffer: the first read gets 1000,
  // the second 0. It also gives an empty file a buffer of 1, which doubling can grow.
  std::string data(static_cast<size_t>(st.st_size) + 1, '\0');
  size_t got = 0;
  for (;;) {
    // Reading into a full buffer would ask for 0 bytes and look like the end of the file.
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

void replace_file(const std::string& path, std::string_view image) {
  const std::string dir = directory_of(path);
  // One name, used only under the lock, so that a run killed while writing leaves nothing
  // that the next save does not replace.
  const std::string tmp = path + ".tmp";
  auto fail = [&](const char* step, int e, bool remove) {
    if (remove) ::unlink(tmp.c_str());
    throw HostError("cannot save the machine to " + path + " (" + step + ": " + errno_text(e) +
                    "); nothing of this run was kept: " + save_advice(e, dir));
  };
  IgnoreFileSizeSignal no_sigxfsz;
  if (::unlink(tmp.c_str()) != 0 && errno != ENOENT)
    fail("remove the temporary file", errno, false);
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) fail("create", errno, false);
  // Written in two halves, so that the pause falls with part of the image in the file.
  int e = write_all(fd, image.substr(0, image.size() / 2));
  if (e == 0) {
    test_pause("TAVIK_TEST_PAUSE_IN_WRITE_MS");
    e = write_all(fd, image.substr(image.size() / 2));
  }
  if (e != 0) {
    ::close(fd);
    fail("write", e, true);
  }
  // Flushed before the rename, or a crash could leave the final name on data that never reached
  // the disk.
  if (::fsync(fd) != 0) {
    e = errno;
    ::close(fd);
    fail("flush", e, true);
  }
  if (::close(fd) != 0) fail("close", errno, true);
  if (::rename(tmp.c_str(), path.c_str()) != 0) fail("rename", errno, true);
  // The rename itself reaches the disk with the directory.
  const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A failure here is not reported: the rename is done, and the message of fail, that nothing was
  // kept, would be untrue.
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
}

}  // namespace tavik
