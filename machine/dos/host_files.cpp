/*
 * Gives DOS read-only access to the host's files through POSIX calls. Opening a path checks that
 * it is a regular file and hands its descriptor to an object that closes it when destroyed. Reads
 * name their own position, so no file offset is shared between them. Host failures come back as
 * empty results, or as a DOS error when opening.
 */
#include "machine/dos/host_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string_view>

namespace tavik {

namespace {

// Sole owner of the descriptor; a copy would close it a second time, perhaps after the number had
// been reused.
class RealHostFile final : public HostFile {
 public:
  explicit RealHostFile(int fd) : fd_(fd) {}
  ~RealHostFile() override { ::close(fd_); }
  RealHostFile(const RealHostFile&) = delete;
  RealHostFile& operator=(const RealHostFile&) = delete;

  // Loops because pread may return fewer bytes than asked before the end of the file.
  std::optional<size_t> read_at(uint64_t position, std::span<uint8_t> dst) override {
    size_t got = 0;
    while (got < dst.size()) {
      const ssize_t n =
          ::pread(fd_, dst.data() + got, dst.size() - got, static_cast<off_t>(position + got));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        // Bytes already read are not thrown away: if 4096 arrive and the next pread fails, the
        // answer is 4096.
        if (got == 0) return std::nullopt;
        break;
      }
      if (n == 0) break;
      got += static_cast<size_t>(n);
    }
    return got;
  }

  // Asks the host at every call, so a file that grows while open shows its new size.
  std::optional<uint64_t> size() override {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return std::nullopt;
    return static_cast<uint64_t>(st.st_size);
  }

 private:
  int fd_;
};

class RealHostFiles final : public HostFiles {
 public:
  // Follows symbolic links: a link to a file counts as regular, and a dangling link gives nothing.
  std::optional<HostEntry> stat(const std::string& path) override {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return HostEntry{S_ISDIR(st.st_mode), S_ISREG(st.st_mode)};
  }

  std::optional<std::vector<std::string>> list(const std::string& dir) override {
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) return std::nullopt;
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(d)) {
      const std::string_view entry(e->d_name);
      // The name is copied, as the next readdir may overwrite the entry. Names keep the host's
      // order, which is not sorted.
      if (entry != "." && entry != "..") names.emplace_back(entry);
    }
    ::closedir(d);
    return names;
  }

  std::unique_ptr<HostFile> open(const std::string& path, DosError* error) override {
    // Non-blocking, so that a named pipe cannot hang the run; only regular files are opened.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
      set_error(error, errno == ENOENT   ? DosError::kFileNotFound
                       : errno == EMFILE ? DosError::kTooManyOpenFiles
                                         : DosError::kAccessDenied);
      return nullptr;
    }
    struct stat st {};
    // A directory can be opened read-only, so success above proves little. Checking the descriptor
    // rather than the path tests the very file that was opened.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      set_error(error, DosError::kAccessDenied);  // a directory or a device
      return nullptr;
    }
    set_error(error, DosError::kNone);
    return std::make_unique<RealHostFile>(fd);
  }

  std::optional<std::string> current_directory() override {
    // The error_code form reports a failure, such as a deleted directory, without throwing.
    std::error_code ec;
    std::filesystem::path p = std::filesystem::current_path(ec);
    if (ec) return std::nullopt;
    return p.string();
  }
};

}  // namespace

// Built on first use; sharing it is possible because it holds no state.
HostFiles& real_host_files() {
  static RealHostFiles files;
  return files;
}

}  // namespace tavik
