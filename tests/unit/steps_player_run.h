// Runs a piece of the player inside a real program run of an in-process machine, so that
// its console bytes, exit code and calls are those of the player.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "machine/kernel/program.h"
#include "player/core/player_state.h"
#include "tests/support/world.h"

namespace tavik::test {

// Runs `body` as the player's main; a body that returns ends the run with code 0.
inline RunResult run_player(World& w, const std::function<void(Player&)>& body) {
  static const std::function<void(Player&)>* current = nullptr;
  current = &body;
  RunResult r;
  r.code = run_program(
      w.machine, "TAVIK", {"TAVIK"},
      [](Program& program) {
        Player p(program);
        (*current)(p);
        program.exit(0);
      },
      &r.out);
  current = nullptr;
  return r;
}

// The interrupts of the last run other than DOS's.
inline std::vector<CallRecord> calls_besides_dos(const Machine& m) {
  std::vector<CallRecord> calls;
  for (const CallRecord& c : m.call_log)
    if (c.int_no != 0x21) calls.push_back(c);
  return calls;
}

}  // namespace tavik::test
