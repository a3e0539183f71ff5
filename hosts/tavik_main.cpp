#include "hosts/world.h"
#include "machine/host_run.h"
#include "player/front/entry.h"

namespace {

constexpr std::string_view kHelp =
    "Usage: tavik FILE [SONG]    play a game's music file into the resident driver\n"
    "       tavik /s             stop every resident driver\n"
    "       tavik /f             fade out every resident driver\n"
    "       tavik /bfclr         clear the taviksp buffer\n"
    "       tavik /?             the DOS program's own help (Shift-JIS)\n"
    "       tavik --help | --version\n"
    "\n"
    "Runs the PC-9801 game-music player in the saved machine: it recognises FILE, picks\n"
    "song SONG of an archive or bank (a number; default the first), unpacks it and hands\n"
    "it to the driver that plays it, which must be resident (tavikbox load NAME).\n"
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
    "    0  played, stopped or faded, or help shown\n"
    "    1  not a file the player supports (or an LZ mode it does not know)\n"
    "    2  the driver the song needs is not resident\n"
    "    3  the song needs taviksp resident\n"
    "    4  the taviksp buffer is too small for the song\n"
    "    5  the song number is out of the file's range\n"
    "    6  the file, or a sample, tone or data file it needs, is not found\n"
    "    7  the file is the data of an index: give the index file instead\n"
    "    8  the file is sound-effect data\n"
    "    9  the machine has not enough memory for the player's work\n"
    "   10  the PCM sample driver is not working\n"
    "   11  the resident driver is too old\n"
    "  125  a host failure (the saved machine, an argument, the host system); nothing\n"
    "       of the run was kept\n";

constexpr std::string_view kVersion = "tavik (Tavik) " TAVIK_VERSION
                                      "\n"
                                      "DOS program: Tavik v3.2b, PC-9801 game-music player\n";

}  // namespace

int main(int argc, char** argv) {
  const tavik::HostProgram program{.name = "tavik",
                                   .dos_name = "TAVIK",
                                   .help = kHelp,
                                   .version = kVersion,
                                   .main = tavik::tavik_main,
                                   .kinds = tavik::world_routine_kinds()};
  return tavik::host_run_program(program, argc, argv);
}
