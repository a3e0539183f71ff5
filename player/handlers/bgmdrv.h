// Songs for BGMDRV.COM (INT 64h or 68h), played from the taviksp buffer: chain row 27.
#pragma once

#include "player/core/player_state.h"

namespace tavik {

// Row 27: 01h FFh 38h 00h at the start.
bool recognise_bgmdrv_song(Player& p);
// The second argument chooses the start call: "/m" AH=01h, "/w" AH=02h, else AH=00h.
[[noreturn]] void load_bgmdrv_song(Player& p);

}  // namespace tavik
