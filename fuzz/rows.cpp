/*
 * Reruns the player's entry with marks added, and tallies for the chain's rows which inputs they
 * took and which they ended. The marks of a run are globals because p.exit() leaves tracing_player
 * without returning to it. run_traced clears them, runs the scenario, then folds them into totals
 * that last until print_row_summary reads them.
 */
#include "fuzz/rows.h"

#include <map>
#include <set>
#include <string>

#include "machine/kernel/machine.h"
#include "player/core/messages.h"
#include "player/core/player_state.h"
#include "player/front/entry.h"
#include "player/front/number.h"
#include "player/handlers/chain.h"
#include "player/handlers/common_steps.h"

namespace tavik::fuzz {

namespace {

struct RowCounts {
  long reached = 0;
  long ended = 0;
  long played = 0;
};

// Row 0 stands for the entry: runs that no row took (or that ended before the chain).
// Never destroyed: the summary is printed from an exit handler.
std::map<int, RowCounts>& counts() {
  static auto* c = new std::map<int, RowCounts>;
  return *c;
}

struct RowName {
  int number;
  std::string format;
};
// The chain's rows as they were at the first run: the chain's own table may already be
// gone when the summary is printed at exit.
std::vector<RowName>& row_names() {
  static auto* names = [] {
    auto* v = new std::vector<RowName>;
    for (const ChainRow& row : handler_chain()) v->push_back({row.number, std::string(row.format)});
    return v;
  }();
  return *names;
}

std::set<int> g_reached;
int g_current = 0;

}  // namespace

// The code after each p.exit() relies on it not returning: args[1] is read only because a shorter
// list has already left.
void tracing_player(Program& program) {
  Player p(program);
  std::vector<std::string>& args = program.args;
  if (args.size() < 2) p.exit(0);
  for (std::string& a : args) lower_case_in_place(a);
  p.st.file_name = FileName::users_argument(args[1]);
  if (args.size() > 2) p.st.song_number = static_cast<uint16_t>(parse_number16(args[2]));

  const std::optional<uint16_t> handle = open_named_file(p, p.st.file_name);
  if (!handle) p.exit(6);
  p.st.file_handle = *handle;
  p.st.data_length = p.machine().dos.file_length(*handle).value_or(0);

  for (const ChainRow& row : handler_chain()) {
    if (row.recognise == nullptr || !row.recognise(p)) continue;
    g_reached.insert(row.number);
    // Set before the handler runs and cleared only if it returns, so a handler that ends the run
    // leaves its row number behind. One that returns passes the file on, so a run can reach
    // several rows.
    g_current = row.number;
    if (row.handle != nullptr) row.handle(p);
    g_current = 0;
  }
  say(p, Msg::kNotSupported, p.st.file_name.c_str());
  close_song_file(p);
  p.exit(1);
}

Outcome run_traced(const Scenario& s) {
  (void)row_names();
  g_reached.clear();
  g_current = 0;
  Outcome o = run_scenario(s, tracing_player);
  for (int row : g_reached) ++counts()[row].reached;
  // If rows 3 and 7 take the file and 7's handler exits with 0, both gain a reached, but only 7
  // gains an ended and a played.
  RowCounts& end = counts()[g_current];
  if (g_current == 0) ++end.reached;
  ++end.ended;
  if (o.ran && o.code == 0) ++end.played;
  return o;
}

void print_row_summary(std::FILE* out) {
  std::fprintf(out, "%4s  %-44s %9s %9s %9s\n", "row", "format", "reached", "ended", "exit 0");
  std::fprintf(out, "%4s  %-44s %9ld %9ld %9ld\n", "-", "(no row took the file)",
               counts()[0].reached, counts()[0].ended, counts()[0].played);
  int unreached = 0;
  for (const RowName& row : row_names()) {
    const RowCounts& c = counts()[row.number];
    if (c.reached == 0) ++unreached;
    std::fprintf(out, "%4d  %-44.44s %9ld %9ld %9ld\n", row.number, row.format.c_str(), c.reached,
                 c.ended, c.played);
  }
  std::fprintf(out, "rows in the chain: %zu, not reached: %d\n", row_names().size(), unreached);
}

}  // namespace tavik::fuzz
