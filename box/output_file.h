// Writing tavikbox's outputs (ripped songs, their sample files, dumps) so that no file is
// ever lost or left cut: each output is written to a temporary file in its directory and
// put in place only once it is whole; an existing file is replaced only when asked for,
// and never a file that the same command reads.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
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
  enum Outcome { kWritten, kExists, kInput, kDirectory, kFailed };
  Outcome outcome = kFailed;
  int error = 0;     // the errno of kFailed
  std::string line;  // English, naming the file, when not kWritten
  bool ok() const { return outcome == kWritten; }
};

// Writes `bytes` as `path`. A file-size limit, a full disk or any write error leaves
// nothing behind (no temporary, no cut output) and is told in `error`.
WriteResult write_output(const std::filesystem::path& path, std::span<const uint8_t> bytes,
                         Replace replace, const InputFiles& inputs);

// Lets a file-size limit show as a write error (EFBIG) rather than kill the process, and
// makes an interrupt or a termination during a write remove the temporary file first.
void prepare_for_outputs();

// An English phrase for a write error, e.g. "no space left on the device".
std::string write_error_text(int error);

}  // namespace tavik
