// Songs for NARU.COM or SARI.COM: chain row 53.
#pragma once

#include "player/core/player_state.h"

namespace tavik {

// Row 53: a NARU.COM or SARI.COM song in the taviksp buffer.
bool recognise_naru_song(Player& p);
[[noreturn]] void load_naru_song(Player& p);

}  // namespace tavik
