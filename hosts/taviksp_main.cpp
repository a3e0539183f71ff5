/*
 * Starts the DOS buffer program on the host: it builds the help text, hands that with the name,
 * version and DOS main routine to the shared host runner, and returns the runner's result as the
 * exit code.
 */
#include <string>

#include "buffer/taviksp.h"
#include "world/dos_host.h"

namespace {

// What --help says before the part the two DOS programs' hosts share.
constexpr std::string_view kAbout =
    "Usage: taviksp [SIZE]    reserve the resident song buffer of SIZE bytes, or remove it\n"
    "       taviksp /?        the DOS program's own help (Shift-JIS)\n"
    "       taviksp --help | --version\n"
    "\n"
    "Runs the buffer program in the saved machine. When it is not resident, it stays\n"
    "resident with a buffer of SIZE bytes rounded down to 16 (at most 65,520, the\n"
    "default; a SIZE of 0, under 16, or above 65,535 gives 65,520). When it is resident,\n"
    "a second run stops the drivers that play from the buffer and removes it.\n";

// Its own exit codes; the host failure follows them.
constexpr std::string_view kExitCodes =
    "    0  installed, or help shown\n"
    "    1  the machine has no room for the buffer\n"
    "    2  the DOS program's help (/?) was shown\n"
    "    3  removed\n";

// TAVIK_VERSION must expand to a string literal, because the compiler joins it to its neighbours
// here.
constexpr std::string_view kVersion =
    "taviksp (Tavik) " TAVIK_VERSION
    "\n"
    "DOS program: taviksp ver1.2e, music buffer allocator for tavik\n";

}  // namespace

int main(int argc, char** argv) {
  const std::string help = tavik::dos_host_help(kAbout, kExitCodes);
  // `help` is a named local so that its text lives until run_dos_host returns. The initialisers
  // must keep the order in which the struct declares its fields.
  return tavik::run_dos_host({.name = "taviksp",
                              .dos_name = "TAVIKSP",
                              .help = help,
                              .version = kVersion,
                              .main = tavik::taviksp_main},
                             argc, argv);
}
