/*
 * Starts the DOS player as a host command: it assembles the help text and passes the texts, the
 * program's names and its entry point to run_dos_host, which also receives the command line
 * untouched. Nothing is parsed here. The exit codes in the help, 0 to 11, are text only; a change
 * to the player's codes must be made here and in known_exit_code of fuzz/scenario.cpp.
 */
#include <string>

#include "player/front/entry.h"
#include "world/dos_host.h"

namespace {

// What --help says before the part the two DOS programs' hosts share.
constexpr std::string_view kAbout =
    "Usage: tavik FILE [SONG]    play a game's music file into the resident driver\n"
    "       tavik /s             stop every resident driver\n"
    "       tavik /f             fade out every resident driver\n"
    "       tavik /bfclr         clear the taviksp buffer\n"
    "       tavik /?             the DOS program's own help (Shift-JIS)\n"
    "       tavik --help | --version\n"
    "\n"
    "Runs the PC-9801 game-music player in the saved machine: it recognises FILE, picks\n"
    "song SONG of an archive or bank (a number; default the first), unpacks it and hands\n"
    "it to the driver that plays it, which must be resident (tavikbox load NAME).\n";

// Its own exit codes; the host failure follows them.
constexpr std::string_view kExitCodes =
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
    "   11  the resident driver is too old\n";

// TAVIK_VERSION must expand to a string literal, because the compiler joins it to its neighbours;
// a bare number would not compile.
constexpr std::string_view kVersion = "tavik (Tavik) " TAVIK_VERSION
                                      "\n"
                                      "DOS program: Tavik v3.2b, PC-9801 game-music player\n";

}  // namespace

// The help is a local of main, so it stays alive until run_dos_host returns. That result becomes
// the exit status of the process.
int main(int argc, char** argv) {
  const std::string help = tavik::dos_host_help(kAbout, kExitCodes);
  return tavik::run_dos_host({.name = "tavik",
                              .dos_name = "TAVIK",
                              .help = help,
                              .version = kVersion,
                              .main = tavik::tavik_main},
                             argc, argv);
}
