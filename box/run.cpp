/*
 * Loads the saved machine, runs one DOS program in it, and stores the machine again only if no
 * exception was thrown. The program's console output waits in the result until the machine has
 * been saved, so a failure in the run or the save gives one error line and the host error code
 * instead.
 */
#include "box/run.h"

#include <ostream>

#include "box/box.h"
#include "hosts/world.h"
#include "machine/console.h"
#include "machine/genuine_program.h"
#include "machine/host_error.h"
#include "machine/host_run.h"
#include "machine/saved_machine.h"

namespace tavik {

namespace {

constexpr const char* kRunHelp =
    "Runs a genuine DOS program in the saved machine: tavikbox run FILE [ARGS...]\n"
    "\n"
    "FILE is a .COM or .EXE program on the host; ARGS reach it as its command tail.\n"
    "Its output goes to the console (as TAVIK_CONSOLE says) and its exit code is\n"
    "tavikbox's. A program that stays resident (a music driver) is a resident of the\n"
    "machine like a stand-in: `tavikbox status` shows it by its file's name, and\n"
    "`tavikbox unload NAME` removes it.\n"
    "\n"
    "Tavik ships no drivers: point it at the game's own driver, e.g.\n"
    "  tavikbox run /path/to/game/PMD.COM\n"
    "\n"
    "Exit codes: the program's own; 2 without FILE; 125 when FILE is no program that\n"
    "fits the machine, when the program faults (the line names it and the address)\n"
    "or when the saved machine cannot be used, and then the saved machine is unchanged.\n";

}  // namespace

int run_command(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.empty()) {
    err << "tavikbox: run needs the program's file: tavikbox run FILE [ARGS...]\n";
    return kBoxUsage;
  }
  if (args[0] == "--help" || args[0] == "-h") {
    out << kRunHelp;
    return 0;
  }
  try {
    // The host path serves twice: turned into a DOS name here as the first argument, and unchanged
    // below to find the file.
    std::vector<std::string> dos_args{genuine_name(args[0])};
    for (size_t i = 1; i < args.size(); ++i) dos_args.push_back(host_argument_in_cp932(args[i]));
    const ConsoleMode mode = console_mode_for_stdout("tavikbox");
    GenuineResult result;
    {
      SavedMachine sm(default_machine_path(), world_routine_kinds());
      result = run_genuine_program(sm.machine(), args[0], dos_args);
      // An exception skips this, so the run's changes are not stored. A nonzero exit code does
      // not: the machine is saved and the code returned.
      sm.save();
    }
    out << render_console(result.console, mode);
    out.flush();
    return result.code;
  } catch (const std::exception& e) {
    // Flushed first so the error line follows whatever was already printed.
    out.flush();
    err << host_failure_line("tavikbox", e) << std::flush;
    return kHostErrorExit;
  }
}

}  // namespace tavik
