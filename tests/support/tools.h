// Runs the built host programs (tavik, taviksp, tavikbox) as processes on a temporary
// saved machine, with TAVIK_CONSOLE=sjis, from a temporary working directory.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tavik::test {

// The environment of a run that must find no rhythm ROM: the user's own is never used.
inline const std::vector<std::string> kNoRom = {"TAVIK_RHYTHM_ROM=", "XDG_DATA_HOME=/nonexistent"};

// A program assembled from tests/drivers/, by its file name ("TPMD.COM").
inline std::string driver(const char* name) {
  return std::string(TAVIK_DRIVER_DIR) + "/" + name;
}

struct ProcessResult {
  int code = -1;
  std::string out;  // standard output, bytes
  std::string err;  // standard error
};

class Tools {
 public:
  Tools();  // a temporary directory holding the machine file and the working directory
  ~Tools();

  ProcessResult tavik(const std::vector<std::string>& args);
  ProcessResult taviksp(const std::vector<std::string>& args);
  ProcessResult box(const std::vector<std::string>& args);
  // Any program with extra environment settings ("NAME=value").
  ProcessResult run(const std::string& program, const std::vector<std::string>& args,
                    const std::vector<std::string>& env = {});

  void write_file(const std::string& name, const std::vector<uint8_t>& bytes);
  // Writes the file `name` into the working directory and runs tavik name [args...].
  ProcessResult play(const std::string& name, const std::vector<uint8_t>& bytes,
                     const std::vector<std::string>& args = {});
  std::vector<uint8_t> read_file(const std::string& name) const;
  std::filesystem::path work_dir() const { return work_; }
  std::filesystem::path machine_path() const { return machine_; }

 private:
  std::filesystem::path root_, work_, machine_;
};

}  // namespace tavik::test
