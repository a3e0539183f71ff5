/*
 * Writes each output under a temporary name, or under none, and gives it its real name in
 * commit(). OutputFile::open() refuses what must not be written, then picks a stream, an unnamed
 * file or a named one; the caller writes to fd() and commits, and discard() drops whatever was not
 * committed. Named temporaries are also noted in g_temps, process-wide slots that the signal
 * handler reads once prepare_for_outputs() has installed it. DescriptorStream adds buffered text
 * output over a bare descriptor and shares write_all() with the file code.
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
#include <tuple>

namespace tavik {

namespace fs = std::filesystem;

namespace {

// The named temporary files being written, for the signal handler to remove. A slot is
// set and cleared only outside the handler; a command writes a few outputs at once at most.
constexpr size_t kTempSlots = 4;
// The path is a fixed array because a signal handler must not allocate. It is filled before `set`
// turns true, so the handler does not see a half-written name.
struct TempSlot {
  std::array<char, 4096> path{};
  std::atomic<bool> set{false};
};
std::array<TempSlot, kTempSlots> g_temps;

extern "C" void remove_temp_and_die(int sig) {
  for (TempSlot& slot : g_temps)
    if (slot.set.load()) unlink(slot.path.data());
  // Restoring the default action and raising again lets the parent process see a death by this
  // signal, not an ordinary exit.
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

void note_temp(const std::string& path) {
  // The terminating NUL needs room too, so 4095 bytes is the longest path that is registered.
  if (path.size() >= std::tuple_size_v<decltype(TempSlot::path)>) return;
  for (TempSlot& slot : g_temps) {
    if (slot.set.load()) continue;
    std::memcpy(slot.path.data(), path.c_str(), path.size() + 1);
    slot.set.store(true);
    return;
  }
}

void forget_temp(const std::string& path) {
  for (TempSlot& slot : g_temps)
    if (slot.set.load() && path == slot.path.data()) slot.set.store(false);
}

// Gives a hidden name with 48 random bits as 12 hex digits: song.wav becomes something like
// .song.wav.0123456789ab.part. Callers put it in the output's own directory, since rename() and
// link() do not cross file systems.
std::string temp_name_for(const fs::path& path) {
  static std::mt19937_64 random{std::random_device{}()};
  char suffix[24];
  std::snprintf(suffix, sizeof suffix, ".%012llx",
                static_cast<unsigned long long>(random() & 0xFFFFFFFFFFFFull));
  return "." + path.filename().string() + suffix + ".part";
}

// Goes on after a short write and retries one that a signal interrupted. `error` is set only when
// the result is false.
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

// The umask can be read only by setting it, so it is put back at once. A mask of 022 gives 0666 &
// ~022 = 0644, the mode an ordinary new file would get.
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
  if (::link(temp.c_str(), path.c_str()) == 0) {
    ::unlink(temp.c_str());
    return 0;
  }
  const int error = errno;
  if (error == EEXIST) return error;
  // These four mean that a hard link cannot be made here, so the rename below is tried; any other
  // error is final.
  if (error != EPERM && error != EOPNOTSUPP && error != ENOSYS && error != EMLINK) return error;
  struct stat st {};
  // lstat() does not follow links, so even a dangling symbolic link counts as something already
  // there.
  if (::lstat(path.c_str(), &st) == 0) return EEXIST;
  return ::rename(temp.c_str(), path.c_str()) == 0 ? 0 : errno;
}

// An unnamed temporary file in `dir` (Linux's O_TMPFILE), which a kill cannot leave
// behind; -1 where the file system has none.
int unnamed_temp(const fs::path& dir) {
#ifdef O_TMPFILE
  // Opened for reading too, because copy_to_named() may have to read the bytes back. O_EXCL is
  // left out: with O_TMPFILE it would forbid naming the file later.
  return ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, file_mode());
#else
  (void)dir;
  return -1;
#endif
}

// Gives an unnamed temporary file its name. Returns 0, or the error; ENOTSUP when it
// cannot be named this way at all (then a named temporary file is used instead).
int name_unnamed(int fd, const fs::path& path, Replace replace) {
  // The entry in /proc leads to the open file itself, and AT_SYMLINK_FOLLOW makes linkat() link
  // that file rather than the entry.
  const std::string proc = "/proc/self/fd/" + std::to_string(fd);
  const fs::path dir = path.has_parent_path() ? path.parent_path() : fs::path(".");
  if (replace == Replace::kNever) {
    if (::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
    // A taken name or a full disk would stop a copy as well, so those errors are final. The rest
    // become ENOTSUP, which sends commit() to copy_to_named().
    return errno == EEXIST || errno == ENOSPC || errno == EDQUOT ? errno : ENOTSUP;
  }
  // linkat() cannot replace an existing name, so the file first gets a temporary one and is then
  // renamed over the target.
  const fs::path temp = dir / temp_name_for(path);
  if (::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) != 0)
    return errno == ENOSPC || errno == EDQUOT ? errno : ENOTSUP;
  note_temp(temp.string());
  const int error = ::rename(temp.c_str(), path.c_str()) == 0 ? 0 : errno;
  if (error != 0) ::unlink(temp.c_str());
  forget_temp(temp.string());
  return error;
}

// Copies an unnamed temporary file that cannot be named into a named one beside `path`,
// and puts that in place.
int copy_to_named(int fd, const fs::path& path, Replace replace) {
  const fs::path dir = path.has_parent_path() ? path.parent_path() : fs::path(".");
  const std::string temp = (dir / temp_name_for(path)).string();
  note_temp(temp);
  const int out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, file_mode());
  if (out < 0) {
    const int error = errno;
    forget_temp(temp);
    return error;
  }
  int error = 0;
  std::array<uint8_t, 1 << 16> buffer;
  // pread() keeps its own offset, so the copy starts at byte 0 wherever the writer left the
  // descriptor. A read of 0 bytes is the end of the file.
  for (off_t at = 0; error == 0;) {
    const ssize_t n = ::pread(fd, buffer.data(), buffer.size(), at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error = errno;
    if (n <= 0) break;
    if (write_all(out, std::span(buffer.data(), static_cast<size_t>(n)), error)) at += n;
  }
  // Some file systems report a failed write only at close, so this error counts too, unless an
  // earlier one is already held.
  if (::close(out) != 0 && error == 0) error = errno;
  if (error == 0) error = put_in_place(temp, path, replace);
  if (error != 0) ::unlink(temp.c_str());
  forget_temp(temp);
  return error;
}

}  // namespace

void InputFiles::add(const fs::path& p) {
  // stat() follows symbolic links, so an input is recognised under any link to it. A path that
  // cannot be examined is not added.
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
  for (int sig : {SIGINT, SIGTERM, SIGHUP})
    if (std::signal(sig, remove_temp_and_die) == SIG_IGN) std::signal(sig, SIG_IGN);
}

OutputFile::~OutputFile() {
  discard();
}

// Closing an unnamed file is enough to delete it; a named one must be unlinked. Standard output is
// not owned and stays open. The fields are reset, so a second call does nothing.
void OutputFile::discard() {
  if (owns_fd_ && fd_ >= 0) ::close(fd_);
  fd_ = -1;
  owns_fd_ = false;
  if (temp_kind_ == TempKind::kNamed) {
    ::unlink(temp_.c_str());
    forget_temp(temp_);
  }
  temp_kind_ = TempKind::kNone;
}

WriteResult OutputFile::fail(int error) const {
  WriteResult r;
  r.outcome = error == EEXIST ? WriteResult::kExists : WriteResult::kFailed;
  r.error = error;
  r.line = error == EEXIST ? path_.string() + " already exists" : failed(path_, error);
  return r;
}

WriteResult OutputFile::open(const fs::path& path, Replace replace, const InputFiles& inputs,
                             Streams streams) {
  // An earlier output of this object that was never committed is dropped here.
  discard();
  path_ = path;
  replace_ = replace;
  WriteResult r;
  auto refuse = [&](WriteResult::Outcome outcome, const std::string& why) {
    r.outcome = outcome;
    r.line = (path == "-" ? std::string("standard output") : path.string()) + why;
    return r;
  };
  if (path == "-" && streams == Streams::kYes) {
    if (::isatty(STDOUT_FILENO) == 1) return refuse(WriteResult::kTerminal, " is a terminal");
    fd_ = STDOUT_FILENO;
    r.outcome = WriteResult::kWritten;
    return r;
  }
  struct stat st {};
  const bool exists = ::stat(path.c_str(), &st) == 0;
  // Tested ahead of `replace`, so even kExisting cannot overwrite an input.
  if (inputs.holds(path))
    return refuse(WriteResult::kInput, " is a file this command reads: it is never replaced");
  if (exists && S_ISDIR(st.st_mode)) return refuse(WriteResult::kDirectory, " is a directory");
  if (exists && !S_ISREG(st.st_mode) && streams == Streams::kYes) {
    // A FIFO or a device is written as it is: nothing there can be lost.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return fail(errno);
    if (::isatty(fd) == 1) {
      ::close(fd);
      return refuse(WriteResult::kTerminal, " is a terminal");
    }
    fd_ = fd;
    owns_fd_ = true;
    r.outcome = WriteResult::kWritten;
    return r;
  }
  struct stat lst {};
  // lstat() also finds a dangling link, which the stat() above reports as missing. This is an
  // early answer only: commit() checks again, as a file may appear while the output is being
  // written.
  if (::lstat(path.c_str(), &lst) == 0 && replace == Replace::kNever)
    return refuse(WriteResult::kExists, " already exists");
  const fs::path dir = path.has_parent_path() ? path.parent_path() : fs::path(".");
  if (const int fd = unnamed_temp(dir); fd >= 0) {
    fd_ = fd;
    owns_fd_ = true;
    temp_kind_ = TempKind::kUnnamed;
    r.outcome = WriteResult::kWritten;
    return r;
  }
  // A named temporary file beside the output, removed on every failure and by a signal.
  temp_ = (dir / temp_name_for(path)).string();
  // Noted before the file exists, so a signal just after its creation still finds the name;
  // unlinking a name that is not there does no harm.
  note_temp(temp_);
  const int fd = ::open(temp_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, file_mode());
  if (fd < 0) {
    const int error = errno;
    forget_temp(temp_);
    return fail(error);
  }
  fd_ = fd;
  owns_fd_ = true;
  temp_kind_ = TempKind::kNamed;
  r.outcome = WriteResult::kWritten;
  return r;
}

WriteResult OutputFile::commit() {
  WriteResult r;
  r.outcome = WriteResult::kWritten;
  // A stream has its bytes already, so only a failed close can still turn the result into an
  // error.
  if (temp_kind_ == TempKind::kNone) {
    if (owns_fd_ && ::close(fd_) != 0) r = fail(errno);
    owns_fd_ = false;
    fd_ = -1;
    return r;
  }
  int error = 0;
  if (temp_kind_ == TempKind::kUnnamed) {
    error = name_unnamed(fd_, path_, replace_);
    if (error == ENOTSUP) {
      // The unnamed file cannot be named here: its bytes go into a named one.
      error = copy_to_named(fd_, path_, replace_);
    }
  } else {
    error = put_in_place(temp_, path_, replace_);
  }
  if (error != 0) {
    // discard() leaves path_ alone, which fail() needs for its message.
    discard();
    return fail(error);
  }
  if (temp_kind_ == TempKind::kNamed) {
    // put_in_place() has used up the temporary name, so discard() is left with only the descriptor
    // to close.
    forget_temp(temp_);
    temp_kind_ = TempKind::kNone;
  }
  discard();
  return r;
}

bool same_output(const fs::path& a, const fs::path& b) {
  struct stat sa {
  }, sb{};
  if (::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0)
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  std::error_code ec;
  // For outputs not yet made, this resolves the part of the path that exists and normalises the
  // rest, so out/../a.wav and a.wav compare equal.
  return fs::weakly_canonical(fs::absolute(a, ec), ec) ==
         fs::weakly_canonical(fs::absolute(b, ec), ec);
}

DescriptorStream::Buffer::Buffer(int descriptor) : fd(descriptor), bytes(1 << 16) {
  setp(bytes.data(), bytes.data() + bytes.size());
}

// The base class is built before buffer_, so it starts without a buffer; rdbuf() then attaches it
// and clears the bad state that the null pointer caused.
DescriptorStream::DescriptorStream(int fd) : std::ostream(nullptr), buffer_(fd) {
  rdbuf(&buffer_);
}

DescriptorStream::~DescriptorStream() {
  // An error in this last flush can no longer be read, so a caller that needs error() must flush
  // first.
  buffer_.pubsync();
}

bool DescriptorStream::Buffer::drain() {
  const std::span<const uint8_t> pending(reinterpret_cast<const uint8_t*>(pbase()),
                                         static_cast<size_t>(pptr() - pbase()));
  // `pending` already holds the old range, and resetting the pointers does not touch its bytes.
  // After a first error, later text is thrown away unwritten.
  setp(bytes.data(), bytes.data() + bytes.size());
  return error == 0 && write_all(fd, pending, error);
}

DescriptorStream::Buffer::int_type DescriptorStream::Buffer::overflow(int_type c) {
  if (!drain()) return traits_type::eof();
  // The buffer is empty now, so the character that did not fit goes in first. A call with eof only
  // drains, and not_eof() keeps its result from looking like a failure.
  if (!traits_type::eq_int_type(c, traits_type::eof())) sputc(traits_type::to_char_type(c));
  return traits_type::not_eof(c);
}

int DescriptorStream::Buffer::sync() {
  return drain() ? 0 : -1;
}

WriteResult write_output(const fs::path& path, std::span<const uint8_t> bytes, Replace replace,
                         const InputFiles& inputs) {
  OutputFile out;
  WriteResult r = out.open(path, replace, inputs);
  if (!r.ok()) return r;
  int error = 0;
  // Returning without commit() leaves the clean-up to the destructor of `out`. As open() gets no
  // Streams argument, "-" is an ordinary file name here.
  if (!write_all(out.fd(), bytes, error)) {
    WriteResult f;
    f.outcome = WriteResult::kFailed;
    f.error = error;
    f.line = failed(path, error);
    return f;
  }
  return out.commit();
}

}  // namespace tavik
