// The lines that name the driver a song is for, and the probe that it is resident.
#pragma once

#include <string>
#include <string_view>

#include "player/core/player_state.h"

namespace tavik {

// A driver's display name from its catalogue entry, as the messages print it.
std::string display_name_of(int entry);
// "<name> のシーケンスデータを確認しました", with the driver noted in the run's report.
void announce_sequence_data(Player& p, std::string_view name);
// The not-resident message for the driver, noted in the report if none was yet; exit 2.
[[noreturn]] void fail_driver_missing(Player& p, std::string_view name);
// The sequence-data line, then the outcome of the probe: the resident
// line, or the not-resident message and exit 2.
void announce_driver(Player& p, std::string_view name, bool resident);
// The same for one catalogue entry, under its display name.
void announce_and_probe(Player& p, int entry);

}  // namespace tavik
