// Songs for MS.COM (INT 7Fh): chain rows 28 and 29.
#pragma once

#include "player/core/player_state.h"

namespace tavik {

// Row 28: 01h ADh B2h FAh at byte 4; a packed MS song.
bool recognise_ms_packed(Player& p);
[[noreturn]] void load_ms_packed(Player& p);
// Row 29: 52h 4Dh 05h at the start; a plain MS song.
bool recognise_ms_plain(Player& p);
[[noreturn]] void load_ms_plain(Player& p);
// MS takes the song at the start of the taviksp buffer (ES:BX) and starts; exit 0.
[[noreturn]] void start_ms_song(Player& p);

}  // namespace tavik
