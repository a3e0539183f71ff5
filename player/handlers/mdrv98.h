// Songs for MDRV98.COM: chain row 55.
#pragma once

#include "player/core/player_state.h"

namespace tavik {

// Row 55: an MDRV98.COM song handed over from a work block.
bool recognise_mdrv98_song(Player& p);
[[noreturn]] void load_mdrv98_song(Player& p);

}  // namespace tavik
