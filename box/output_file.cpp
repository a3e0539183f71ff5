/*
 * Puts bytes on disk under a temporary identity in the destination directory, then gives them the
 * real name in one link or rename, so nobody opening that name finds half a file. write_output
 * first tries a file with no name at all and turns to a named temporary when name_unnamed answers
 * ENOTSUP. While a named temporary exists, its path is shared with the signal handler through two
 * globals, so outputs must be written one at a time. prepare_for_outputs has to run before the
 * first write for that handler to be installed.
 */
#include "box/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <random>

namespace tavik {

namespace fs = std::filesystem;

namespace {

// The named temporary file being written, for the signal handler to remove ("" when
// none). Written only outside the handler, one output at a time.
std::array<char, 4096> g_temp_path{};
// Raised only after the whole path is copied and lowered before the next one is, so the handler
// never unlinks a half-copied name.
std::atomic<bool> g_temp_set{false};

// Calls only functions that POSIX allows in a signal handler. Restoring the default action and
// raising the signal again lets the parent see a death by that signal, not an ordinary exit.
extern "C" void remove_temp_and_die(int sig) {
  if (g_temp_set.load()) unlink(g_temp_path.data());
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

// The longest path that fits is 4095 bytes, as its NUL is copied too; a longer one is not noted.
void note_temp(const std::string& path) {
  if (path.size() >= g_temp_path.size()) return;
  std::memcpy(g_temp_path.data(), path.c_str(), path.size() + 1);
  g_temp_set.store(true);
}

void forget_temp() {
  g_temp_set.store(false);
}

// Gives a file name without its directory, which callers prepend. 48 random bits make 12 hex
// digits: "song.m" becomes something like ".song.m.0123456789ab.part".
std::string temp_name_for(const fs::path& path) {
  static std::mt19937_64 random{std::random_device{}()};
  char suffix[24];
  std::snprintf(suffix, sizeof suffix, ".%012llx",
                static_cast<unsigned long long>(random() & 0xFFFFFFFFFFFFull));
  return "." + path.filename().string() + suffix + ".part";
}

// write() may take fewer bytes than offered, so the loop goes on from `done`; a call interrupted
// before writing is repeated. `error` is set only on failure, and empty input succeeds without a
// call.
bool write_all(int fd, std::span<const uint8_t> bytes, int& error) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errno;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// umask() tells the old mask only by setting a new one, so it is put straight back. With mask 022
// the result is 0644, and open() applying the mask again changes nothing.
mode_t file_mode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

std::string failed(const fs::path& path, int error) {
  return "cannot write " + path.string() + ": " + write_error_text(error);
}

// Puts a finished temporary file in place. kNever: only if nothing is there (link fails
// with EEXIST otherwise); where the file system has no hard links, a check and a rename.
int put_in_place(const std::string& temp, const fs::path& path, Replace replace) {
  if (replace == Replace::kExisting) return ::rename(temp.c_str(), path.c_str()) == 0 ? 0 : errno;
  // link() checks and creates in one step, so a file that appears after write_output's own check
  // is still not replaced. The temporary is then a second name for the same data and is dropped.
  if (::link(temp.c_str(), path.c_str()) == 0) {
    ::unlink(temp.c_str());
    return 0;
  }
  const int error = errno;
  if (error == EEXIST) return error;
  if (error != EPERM && error != EOPNOTSUPP && error != ENOSYS && error != EMLINK) return error;
  struct stat st {};
  // lstat, not stat, so that a symbolic link pointing nowhere also counts as something there.
  if (::lstat(path.c_str(), &st) == 0) return EEXIST;
  return ::rename(temp.c_str(), path.c_str()) == 0 ? 0 : errno;
}

// An unnamed temporary file in `dir` (Linux's O_TMPFILE), which a kill cannot leave
// behind; -1 where the file system has none.
int unnamed_temp(const fs::path& dir) {
#ifdef O_TMPFILE
  // O_EXCL must stay out of these flags: with O_TMPFILE it would forbid linking the file to a name
  // later. Any failure here just leads to the named temporary, whose own open() reports the error.
  return ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, file_mode());
#else
  (void)dir;
  return -1;
#endif
}

// Gives an unnamed temporary file its name. Returns 0, or the error; ENOTSUP when it
// cannot be named this way at all (then a named temporary file is used instead).
int name_unnamed(int fd, const fs::path& path, Replace replace) {
  // The entry in /proc is a symbolic link to the open file, so linkat needs AT_SYMLINK_FOLLOW to
  // reach the file itself.
  const std::string proc = "/proc/self/fd/" + std::to_string(fd);
  const fs::path dir = path.has_parent_path() ? path.parent_path() : fs::path(".");
  if (replace == Replace::kNever) {
    if (::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
    // These three errors would meet a named temporary as well, so they are final; any other
    // becomes ENOTSUP and sends write_output to its second method.
    return errno == EEXIST || errno == ENOSPC || errno == EDQUOT ? errno : ENOTSUP;
  }
  // linkat cannot replace an existing file, so the data first gets a temporary name and is then
  // renamed over the output.
  const fs::path temp = dir / temp_name_for(path);
  if (::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) != 0)
    return errno == ENOSPC || errno == EDQUOT ? errno : ENOTSUP;
  note_temp(temp.string());
  const int error = ::rename(temp.c_str(), path.c_str()) == 0 ? 0 : errno;
  if (error != 0) ::unlink(temp.c_str());
  forget_temp();
  return error;
}

}  // namespace

// stat follows symbolic links, so the file's identity is recorded, not its spelling, and holds()
// recognises it through another link. A path that cannot be examined adds nothing.
void InputFiles::add(const fs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) == 0)
    ids_.push_back({static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)});
}

bool InputFiles::holds(const fs::path& p) const {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return false;
  for (const Id& id : ids_)
    if (id.dev == static_cast<uint64_t>(st.st_dev) && id.ino == static_cast<uint64_t>(st.st_ino))
      return true;
  return false;
}

std::string write_error_text(int error) {
  switch (error) {
    case EFBIG:
      return "the file would pass the file-size limit (ulimit -f)";
    case ENOSPC:
      return "no space left on the device";
    case EDQUOT:
      return "the disk quota is used up";
    case EACCES:
    case EPERM:
      return "permission denied";
    case EROFS:
      return "the file system is read-only";
    case ENOENT:
      return "the directory does not exist";
    case EMFILE:
    case ENFILE:
      return "too many open files";
    default:
      return std::strerror(error);
  }
}

void prepare_for_outputs() {
  std::signal(SIGXFSZ, SIG_IGN);
  // signal() returns the previous setting. One that was ignored, such as SIGHUP under nohup, is
  // set back to ignored so the run still survives it.
  for (int sig : {SIGINT, SIGTERM, SIGHUP})
    if (std::signal(sig, remove_temp_and_die) == SIG_IGN) std::signal(sig, SIG_IGN);
}

WriteResult write_output(const fs::path& path, std::span<const uint8_t> bytes, Replace replace,
                         const InputFiles& inputs) {
  WriteResult r;
  auto refuse = [&](WriteResult::Outcome outcome, const std::string& why) {
    r.outcome = outcome;
    r.line = path.string() + why;
    return r;
  };
  // EEXIST can still arrive after the early check, when another process creates the file
  // meanwhile; it is then reported as kExists, as that check would have done.
  auto fail = [&](int error) {
    r.outcome = error == EEXIST ? WriteResult::kExists : WriteResult::kFailed;
    r.error = error;
    r.line = error == EEXIST ? path.string() + " already exists" : failed(path, error);
    return r;
  };
  struct stat st {};
  const bool exists = ::lstat(path.c_str(), &st) == 0;
  // Tested before the existence check, so an input is reported as kInput under either Replace
  // value.
  if (inputs.holds(path))
    return refuse(WriteResult::kInput, " is a file this command reads: it is never replaced");
  if (exists && S_ISDIR(st.st_mode)) return refuse(WriteResult::kDirectory, " is a directory");
  if (exists && replace == Replace::kNever) return refuse(WriteResult::kExists, " already exists");
  const fs::path dir = path.has_parent_path() ? path.parent_path() : fs::path(".");

  int error = 0;
  if (const int fd = unnamed_temp(dir); fd >= 0) {
    const bool written = write_all(fd, bytes, error);
    if (written) error = name_unnamed(fd, path, replace);
    ::close(fd);
    if (written && error == 0) {
      r.outcome = WriteResult::kWritten;
      return r;
    }
    if (error != ENOTSUP) return fail(error);
  }

  // A named temporary file beside the output, removed on every failure.
  const fs::path temp = dir / temp_name_for(path);
  // Noted before the file is created, so a signal right after open() still finds the name;
  // unlinking a name not yet there does no harm.
  note_temp(temp.string());
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, file_mode());
  if (fd < 0) {
    error = errno;
    forget_temp();
    return fail(error);
  }
  bool written = write_all(fd, bytes, error);
  // Some file systems report a failed write only at close. The descriptor is closed in either
  // case, but an earlier write error is kept.
  if (::close(fd) != 0 && written) {
    written = false;
    error = errno;
  }
  if (written) error = put_in_place(temp.string(), path, replace);
  // Removed before forget_temp, so a signal between the two still has the name to clean up. After
  // success the temporary name is already gone.
  if (!written || error != 0) ::unlink(temp.c_str());
  forget_temp();
  if (written && error == 0) {
    r.outcome = WriteResult::kWritten;
    return r;
  }
  return fail(error);
}

}  // namespace tavik
