// The host side of `tavik` and `taviksp`: answer --help and --version, or load the saved
// machine, run the DOS program in it with the host's arguments in CP932, save the
// machine, show the console output, and return the program's exit code (125 for
// host-level failures).
#pragma once

#include <string>
#include <string_view>

#include "machine/kernel/program.h"
#include "machine/kernel/routines.h"

namespace tavik {

// A host argument in CP932, as a DOS program gets it; HostError when it has no such form.
std::string host_argument_in_cp932(std::string_view arg);

struct HostProgram {
  std::string_view name;      // the host command ("tavik"), which names it in its messages
  std::string_view dos_name;  // the DOS program's name, its args[0] ("TAVIK")
  std::string_view help;      // what --help (or -h) prints
  std::string_view version;   // what --version prints
  ProgramMain main;
  RoutineKinds kinds;
};

// --help, -h and --version count only as the single argument and touch nothing; every
// other argument reaches the DOS program unchanged.
int host_run_program(const HostProgram& program, int argc, char** argv);

}  // namespace tavik
