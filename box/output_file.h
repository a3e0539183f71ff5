// Writing tavikbox's outputs (ripped songs, their sample files, dumps, renders) so that no
// file is ever lost or left cut: each output is written to a temporary file in its
// directory and put in place only once it is whole; an existing file is replaced only when
// asked for, and never a file that the same command reads. Standard output and a named
// output that cannot seek (a FIFO, a device) are written as the stream they are.
#pragma once

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <span>
#include <streambuf>
#include <string>
#include <vector>

namespace tavik {

// What a command must not replace even when told to: the files it reads.
class InputFiles {
 public:
  void add(const std::filesystem::path& p);
  // Whether `p` names one of them (the same file, by device and inode).
  bool holds(const std::filesystem::path& p) const;

 private:
  struct Id {
    uint64_t dev, ino;
  };
  std::vector<Id> ids_;
};

enum class Replace { kNever, kExisting };

struct WriteResult {
  enum Outcome { kWritten, kExists, kInput, kDirectory, kFailed, kTerminal };
  Outcome outcome = kFailed;
  int error = 0;     // the errno of kFailed
  std::string line;  // English, naming the file, when not kWritten
  bool ok() const { return outcome == kWritten; }
};

// Writes `bytes` as `path`. A file-size limit, a full disk or any write error leaves
// nothing behind (no temporary, no cut output) and is told in `error`.
WriteResult write_output(const std::filesystem::path& path, std::span<const uint8_t> bytes,
                         Replace replace, const InputFiles& inputs);

// One output being written. Open it, write to fd(), then commit(); an output that is not
// committed leaves nothing behind (its temporary file is removed, or was never named).
class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // With kStreams, "-" is standard output and an existing FIFO or device is written as the
  // stream it is (a terminal is refused: kTerminal); else they are files like any other.
  // Refused (not kWritten): an input, a directory, an existing file with kNever, or a
  // temporary file that cannot be made (kFailed).
  enum class Streams { kNo, kYes };
  WriteResult open(const std::filesystem::path& path, Replace replace, const InputFiles& inputs,
                   Streams streams = Streams::kNo);
  int fd() const { return fd_; }
  // Whether the output can be rewritten (a file); else it is a stream.
  bool seekable() const { return temp_kind_ != TempKind::kNone; }
  // Puts a file in place (nothing to do for a stream); kFailed with the errno on failure.
  WriteResult commit();

 private:
  enum class TempKind { kNone, kUnnamed, kNamed };
  WriteResult fail(int error) const;
  void discard();

  std::filesystem::path path_;
  Replace replace_ = Replace::kNever;
  TempKind temp_kind_ = TempKind::kNone;
  std::string temp_;  // a named temporary file
  int fd_ = -1;
  bool owns_fd_ = false;
};

// Whether two outputs of one command name the same file (by device and inode when both
// exist, else by their absolute paths).
bool same_output(const std::filesystem::path& a, const std::filesystem::path& b);

// A buffered text stream onto a descriptor it does not own. The stream goes bad on a write
// error, and error() gives its errno.
class DescriptorStream : public std::ostream {
 public:
  explicit DescriptorStream(int fd);
  ~DescriptorStream() override;
  int error() const { return buffer_.error; }

 private:
  struct Buffer : std::streambuf {
    explicit Buffer(int descriptor);
    int fd = -1;
    int error = 0;
    std::vector<char> bytes;
    int_type overflow(int_type c) override;
    int sync() override;
    bool drain();
  } buffer_;
};

// Lets a file-size limit show as a write error (EFBIG) rather than kill the process, and
// makes an interrupt or a termination during a write remove the temporary file first.
void prepare_for_outputs();

// An English phrase for a write error, e.g. "no space left on the device".
std::string write_error_text(int error);

}  // namespace tavik
