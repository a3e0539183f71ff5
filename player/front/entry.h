// The player's entry as a DOS program of the machine.
#pragma once

#include <string>

#include "machine/program.h"

namespace tavik {

// Runs the player: banner, help, options, the FPLAY song number, the open and the chain.
// Always ends through Program::exit.
void tavik_main(Program& program);

struct Player;
// The same on a Player that the caller made (and may look at when the run ends).
[[noreturn]] void run_player(Player& p);

// The command line's lower-casing: 'A'..'Z' become lower case unless the byte just before
// lies in 81h..EFh (a Shift-JIS lead byte or anything else in that range).
void lower_case_in_place(std::string& arg);

}  // namespace tavik
