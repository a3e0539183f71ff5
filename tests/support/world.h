// An in-process machine for tests: stand-ins made resident by name, the DOS programs run
// in it, and their console bytes and exit codes returned. Files are read from a scratch
// directory that the World makes and enters (the process's current directory).
//
// The usual test says its machine and its run in two lines:
//   World w{"pmd", taviksp_buffer()};
//   const RunResult r = w.play("song.m", song);
#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "machine/kernel/machine.h"

namespace tavik::test {

struct RunResult {
  int code = -1;
  std::string out;  // CP932 bytes with ANSI escapes, exactly as the program wrote them
};

// One step of a World's set-up: a stand-in made resident by name with its load options,
// or taviksp installed with a buffer (see taviksp_buffer).
struct Resident {
  Resident(const char* standin) : name(standin) {}
  Resident(std::string standin, std::map<std::string, std::string> load_options = {})
      : name(std::move(standin)), options(std::move(load_options)) {}

  std::string name;
  std::map<std::string, std::string> options;
  std::string buffer_bytes;  // taviksp's argument when this step installs it; empty otherwise
};

// taviksp installed with a buffer of `bytes` bytes, as a step of a World's set-up.
Resident taviksp_buffer(const std::string& bytes = "65520");

class World {
 public:
  World();  // a fresh machine, and a fresh scratch directory as the current directory
  // The same, with these made resident in the order given; a step that fails fails the test.
  World(std::initializer_list<Resident> residents);
  ~World();  // returns to the previous directory and removes the scratch one

  Machine machine;

  // Makes a stand-in resident; fails the test on an error.
  void load(const std::string& name, const std::map<std::string, std::string>& options = {});
  RunResult tavik(const std::vector<std::string>& args_cp932);
  RunResult taviksp(const std::vector<std::string>& args_cp932);

  // Writes a file into the scratch directory.
  void write_file(const std::string& name, const std::vector<uint8_t>& bytes);
  // Writes the file `name` and runs the player on it: tavik name [args...].
  RunResult play(const std::string& name, const std::vector<uint8_t>& bytes,
                 const std::vector<std::string>& args_cp932 = {});
  std::filesystem::path dir() const { return dir_; }

  const ResidentRecord& record(const std::string& name) const;

 private:
  std::filesystem::path dir_;
  std::filesystem::path previous_;
};

// "\x1b[32m" + sjis(text) + "\x1b[37m\n": one message as the programs print it.
std::string green(std::string_view utf8);
std::string red(std::string_view utf8);
std::string yellow(std::string_view utf8);
std::string cyan(std::string_view utf8);
std::string sj(std::string_view utf8);  // CP932 bytes of a UTF-8 text
// The player's banner, as every run prints it first.
std::string banner();

}  // namespace tavik::test
