// The host side of `tavik` and `taviksp`: load the saved machine, run the DOS program in
// it with the host's arguments in CP932, save the machine, show the console output, and
// return the program's exit code (125 for host-level failures).
#pragma once

#include <string>
#include <string_view>

#include "machine/program.h"
#include "machine/routines.h"

namespace tavik {

// A host argument in CP932, as a DOS program gets it; HostError when it has no such form.
std::string host_argument_in_cp932(std::string_view arg);

int host_run_program(std::string_view program_name, ProgramMain main, RoutineKinds kinds, int argc,
                     char** argv);

}  // namespace tavik
