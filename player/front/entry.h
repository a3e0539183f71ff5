// The player's entry as a DOS program of the machine.
#pragma once

#include <string>
#include <vector>

#include "machine/kernel/program.h"
#include "player/core/player_report.h"

namespace tavik {

// Runs the player: banner, help, options, the FPLAY song number, the open and the chain.
// Always ends through Program::exit.
void tavik_main(Program& program);

// Runs the player in `m` with `args` (CP932, args[0] the program's name) as DOS runs it,
// and returns its exit code; what it did goes in `report`, what it printed in `console`
// (when given).
int run_tavik(Machine& m, std::vector<std::string> args, PlayerReport& report,
              std::string* console);

struct Player;
// The same on a Player that the caller made (and may look at when the run ends).
[[noreturn]] void run_player(Player& p);

// The command line's lower-casing: 'A'..'Z' become lower case unless the byte just before
// lies in 81h..EFh (a Shift-JIS lead byte or anything else in that range).
void lower_case_in_place(std::string& arg);

}  // namespace tavik
