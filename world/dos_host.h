// What the hosts of the two DOS programs (tavik and taviksp) share: the part of --help that
// both print alike (arguments, environment, the host-failure exit), and the run of the
// program in the saved machine with the whole machine's routine kinds.
#pragma once

#include <string>
#include <string_view>

#include "machine/saved/host_run.h"

namespace tavik {

// The whole --help text: `about` (usage and what the program does), how arguments reach the
// DOS program, the environment, then the exit codes: `exit_codes` and the host failure.
std::string dos_host_help(std::string_view about, std::string_view exit_codes);

// Runs the host program in the saved machine, whose routine kinds it sets.
int run_dos_host(HostProgram program, int argc, char** argv);

}  // namespace tavik
