/*
 * Runs the player and the buffer program as plain function calls against one simulated machine, so
 * a test gets exit codes and raw console bytes without starting a process. Both go through one
 * helper that captures output, and whatever a run leaves resident stays in the machine for the
 * next run or for a lookup of its record. Game files live in a scratch directory that is the whole
 * process's current directory while a World exists, so two Worlds should not overlap. Set-up
 * problems are mostly reported as non-fatal test failures, and the test carries on.
 */
#include "tests/support/world.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "buffer/taviksp.h"
#include "machine/kernel/program.h"
#include "machine/text/cp932.h"
#include "player/core/messages.h"
#include "player/front/entry.h"
#include "residents/standin.h"
#include "world/world.h"

namespace tavik::test {

namespace {

std::filesystem::path make_scratch_dir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tavik-world-XXXXXX").string();
  // mkdtemp replaces the six X's in place, so `pattern` itself holds the finished path afterwards.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a scratch directory");
  return pattern;
}

RunResult run(Machine& m, std::string_view name, ProgramMain main,
              const std::vector<std::string>& args_cp932) {
  // The program's name takes the argv[0] place, so a song's file name lands at index 1.
  std::vector<std::string> args{std::string(name)};
  args.insert(args.end(), args_cp932.begin(), args_cp932.end());
  RunResult r;
  r.code = run_program(m, name, args, main, &r.out);
  return r;
}

std::string coloured(std::string_view escape, std::string_view utf8) {
  return std::string(escape) + sj(utf8) + "\x1b[37m\n";
}

}  // namespace

World::World()
    : machine(world_routine_kinds()),
      dir_(make_scratch_dir()),
      previous_(std::filesystem::current_path()) {
  // Entered only after `previous_` has been read in the initialiser list; the destructor needs
  // that old path.
  std::filesystem::current_path(dir_);
}

World::World(std::initializer_list<Resident> residents) : World() {
  for (const Resident& r : residents) {
    // {"pmd", taviksp_buffer()} loads pmd first, then runs taviksp with the argument "65520".
    if (r.buffer_bytes.empty()) {
      load(r.name, r.options);
    } else {
      const RunResult installed = taviksp({r.buffer_bytes});
      if (installed.code != 0)
        ADD_FAILURE() << "taviksp " << r.buffer_bytes << ": " << installed.out;
    }
  }
}

World::~World() {
  std::error_code ec;
  // Leaves the directory before deleting it; errors go into `ec` because a destructor must not
  // throw.
  std::filesystem::current_path(previous_, ec);
  std::filesystem::remove_all(dir_, ec);
}

void World::load(const std::string& name, const std::map<std::string, std::string>& options) {
  const StandinDef* def = find_standin(name);
  if (!def) {
    ADD_FAILURE() << "no stand-in named " << name;
    return;
  }
  std::string error = load_standin(machine, *def, options);
  if (!error.empty()) ADD_FAILURE() << "loading " << name << ": " << error;
}

RunResult World::tavik(const std::vector<std::string>& args_cp932) {
  return run(machine, "TAVIK", tavik_main, args_cp932);
}

RunResult World::taviksp(const std::vector<std::string>& args_cp932) {
  return run(machine, "TAVIKSP", taviksp_main, args_cp932);
}

void World::write_file(const std::string& name, const std::vector<uint8_t>& bytes) {
  std::ofstream f(dir_ / name, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!f) ADD_FAILURE() << "cannot write " << name;
}

RunResult World::play(const std::string& name, const std::vector<uint8_t>& bytes,
                      const std::vector<std::string>& args_cp932) {
  write_file(name, bytes);
  std::vector<std::string> args{name};
  args.insert(args.end(), args_cp932.begin(), args_cp932.end());
  return tavik(args);
}

const ResidentRecord& World::record(const std::string& name) const {
  auto it = machine.residents.find(name);
  if (it != machine.residents.end()) return it->second;
  ADD_FAILURE() << name << " is not resident";
  // The failure above does not end the test, so the reference returned needs an object that
  // outlives the call.
  static const ResidentRecord kNone;
  return kNone;
}

Resident taviksp_buffer(const std::string& bytes) {
  Resident r("taviksp");
  r.buffer_bytes = bytes;
  return r;
}

std::string green(std::string_view utf8) {
  return coloured("\x1b[32m", utf8);
}
std::string red(std::string_view utf8) {
  return coloured("\x1b[31m", utf8);
}
std::string yellow(std::string_view utf8) {
  return coloured("\x1b[33m", utf8);
}
std::string cyan(std::string_view utf8) {
  return coloured("\x1b[36m", utf8);
}

std::string sj(std::string_view utf8) {
  std::optional<std::string> s = utf8_to_cp932(utf8);
  if (!s) ADD_FAILURE() << "no CP932 form: " << utf8;
  // Text with no CP932 form fails the test and continues as an empty string.
  return s.value_or("");
}

std::string banner() {
  return std::string(banner_text());
}

}  // namespace tavik::test
