// Which chain rows the inputs reach. A tracing player walks the chain's own rows as the
// player's entry does and records every row whose recogniser took the file, and the row
// whose handler ended the run; the summary lists each row with its counts.
#pragma once

#include <cstdio>

#include "fuzz/scenario.h"
#include "machine/kernel/program.h"

namespace tavik::fuzz {

// The player's entry with a recording chain walk; ends like tavik_main.
void tracing_player(Program& program);

// Runs the scenario with the tracing player and adds it to the counts.
Outcome run_traced(const Scenario& s);

// One line per chain row: its number, format, the inputs that reached it, those that
// ended in its handler, and those of them that ended with exit code 0.
void print_row_summary(std::FILE* out);

}  // namespace tavik::fuzz
