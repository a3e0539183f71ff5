// The host file system as the machine's DOS sees it: look up, list, open and read, and
// the current directory. DOS reaches the host only through this interface, so a test or
// a fuzz target can install an implementation of its own (one that watches every path,
// or one held in memory) without touching libc.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "machine/dos/dos_error.h"

namespace tavik {

// What a look-up found at a host path.
struct HostEntry {
  bool directory = false;
  bool regular = false;  // a regular file (not a directory, device or pipe)
};

// A host file opened for reading.
class HostFile {
 public:
  virtual ~HostFile() = default;
  // Reads up to dst.size() bytes from `position`; the count read (0 at the end), or
  // nothing when the read failed before any byte arrived.
  virtual std::optional<size_t> read_at(uint64_t position, std::span<uint8_t> dst) = 0;
  virtual std::optional<uint64_t> size() = 0;
};

class HostFiles {
 public:
  virtual ~HostFiles() = default;
  // Host paths are UTF-8 and absolute.
  virtual std::optional<HostEntry> stat(const std::string& path) = 0;
  // The names in a directory, without "." and ".."; nothing when it cannot be read.
  virtual std::optional<std::vector<std::string>> list(const std::string& dir) = 0;
  // Opens a regular file for reading. On failure the DOS error that says why: file not
  // found, too many open files, or access denied (also for a directory or a device).
  virtual std::unique_ptr<HostFile> open(const std::string& path, DosError* error) = 0;
  // The host's current directory, absolute.
  virtual std::optional<std::string> current_directory() = 0;
};

// The real host file system, shared by every machine of the process.
HostFiles& real_host_files();

// Another host file system whose current directory is `dir` (absolute): a machine given
// it resolves relative DOS names there, as if the user had gone there, while the process
// stays where it is.
class HostFilesInDirectory final : public HostFiles {
 public:
  HostFilesInDirectory(HostFiles& inner, std::string dir) : inner_(inner), dir_(std::move(dir)) {}

  std::optional<HostEntry> stat(const std::string& path) override { return inner_.stat(path); }
  std::optional<std::vector<std::string>> list(const std::string& dir) override {
    return inner_.list(dir);
  }
  std::unique_ptr<HostFile> open(const std::string& path, DosError* error) override {
    return inner_.open(path, error);
  }
  std::optional<std::string> current_directory() override { return dir_; }

 private:
  HostFiles& inner_;
  std::string dir_;
};

// Another host file system, with every path it is asked to look up, list or open
// reported first: for tests and the fuzz target, which check where a run reaches.
class WatchedHostFiles final : public HostFiles {
 public:
  using Watcher = std::function<void(const std::string& path)>;
  WatchedHostFiles(HostFiles& inner, Watcher watcher)
      : inner_(inner), watcher_(std::move(watcher)) {}

  std::optional<HostEntry> stat(const std::string& path) override {
    watcher_(path);
    return inner_.stat(path);
  }
  std::optional<std::vector<std::string>> list(const std::string& dir) override {
    watcher_(dir);
    return inner_.list(dir);
  }
  std::unique_ptr<HostFile> open(const std::string& path, DosError* error) override {
    watcher_(path);
    return inner_.open(path, error);
  }
  std::optional<std::string> current_directory() override { return inner_.current_directory(); }

 private:
  HostFiles& inner_;
  Watcher watcher_;
};

}  // namespace tavik
