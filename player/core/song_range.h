// The check that a song number lies within what a file or bank holds.
#pragma once

#include <cstdint>

#include "player/core/player_state.h"

namespace tavik {

// Green range message and exit 5 when n lies outside low..high.
void check_song_range(Player& p, uint16_t n, uint16_t low, uint16_t high);

}  // namespace tavik
