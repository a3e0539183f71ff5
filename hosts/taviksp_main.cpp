#include "buffer/taviksp.h"
#include "hosts/world.h"
#include "machine/host_run.h"

namespace {

constexpr std::string_view kHelp =
    "Usage: taviksp [SIZE]    reserve the resident song buffer of SIZE bytes, or remove it\n"
    "       taviksp /?        the DOS program's own help (Shift-JIS)\n"
    "       taviksp --help | --version\n"
    "\n"
    "Runs the buffer program in the saved machine. When it is not resident, it stays\n"
    "resident with a buffer of SIZE bytes rounded down to 16 (at most 65,520, the\n"
    "default; a SIZE of 0, under 16, or above 65,535 gives 65,520). When it is resident,\n"
    "a second run stops the drivers that play from the buffer and removes it.\n"
    "Arguments other than a single --help or --version go to the DOS program unchanged.\n"
    "\n"
    "Environment:\n"
    "  TAVIK_MACHINE  the saved machine (default $XDG_STATE_HOME/tavik/machine,\n"
    "                 or ~/.local/state/tavik/machine)\n"
    "  TAVIK_CONSOLE  utf8 (colours), plain (no escapes) or sjis (the bytes unchanged);\n"
    "                 default utf8 on a terminal, plain otherwise\n"
    "  NO_COLOR       when set, the default is plain\n"
    "\n"
    "Exit codes:\n"
    "    0  installed, or help shown\n"
    "    1  the machine has no room for the buffer\n"
    "    2  the DOS program's help (/?) was shown\n"
    "    3  removed\n"
    "  125  a host failure (the saved machine, an argument, the host system); nothing\n"
    "       of the run was kept\n";

constexpr std::string_view kVersion =
    "taviksp (Tavik) " TAVIK_VERSION
    "\n"
    "DOS program: taviksp ver1.2e, music buffer allocator for tavik\n";

}  // namespace

int main(int argc, char** argv) {
  const tavik::HostProgram program{.name = "taviksp",
                                   .dos_name = "TAVIKSP",
                                   .help = kHelp,
                                   .version = kVersion,
                                   .main = tavik::taviksp_main,
                                   .kinds = tavik::world_routine_kinds()};
  return tavik::host_run_program(program, argc, argv);
}
