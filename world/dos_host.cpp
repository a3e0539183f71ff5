/*
 * Builds a help text from the caller's passages and the fixed ones here, and fills in a program's
 * routine kinds before host_run_program runs it and gives the exit code.
 */
#include "world/dos_host.h"

#include "world/world.h"

namespace tavik {

namespace {

// Ends with the "Exit codes:" heading, so the caller's rows must follow directly.
constexpr std::string_view kArgumentsAndEnvironment =
    "Arguments other than a single --help or --version go to the DOS program unchanged.\n"
    "\n"
    "Environment:\n"
    "  TAVIK_MACHINE  the saved machine (default $XDG_STATE_HOME/tavik/machine,\n"
    "                 or ~/.local/state/tavik/machine)\n"
    "  TAVIK_CONSOLE  utf8 (colours), plain (no escapes) or sjis (the bytes unchanged);\n"
    "                 default utf8 on a terminal, plain otherwise\n"
    "  NO_COLOR       when set, the default is plain\n"
    "\n"
    "Exit codes:\n";

constexpr std::string_view kHostFailure =
    "  125  a host failure (the saved machine, an argument, the host system); nothing\n"
    "       of the run was kept\n";

}  // namespace

std::string dos_host_help(std::string_view about, std::string_view exit_codes) {
  // No separator is added between the pieces: `about` and `exit_codes` must each end in a newline,
  // or the next passage runs on from their last line.
  std::string help(about);
  help += kArgumentsAndEnvironment;
  help += exit_codes;
  help += kHostFailure;
  return help;
}

int run_dos_host(HostProgram program, int argc, char** argv) {
  // Overwrites any kinds the caller set, but only in this by-value parameter.
  program.kinds = world_routine_kinds();
  return host_run_program(program, argc, argv);
}

}  // namespace tavik
