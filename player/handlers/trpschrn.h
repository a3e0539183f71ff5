// Songs for TRPSCHRN.COM: chain row 54.
#pragma once

#include "player/core/player_state.h"

namespace tavik {

// Row 54: a TRPSCHRN.COM song handed over from a work block.
bool recognise_trpschrn_song(Player& p);
[[noreturn]] void load_trpschrn_song(Player& p);

}  // namespace tavik
