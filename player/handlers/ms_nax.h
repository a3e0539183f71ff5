// Songs for MS.COM (INT 7Fh), NAX.COM and MINT.COM (INT 60h) and HMM.COM (INT 62h), with
// the data.pac archive: chain rows 28 to 32.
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

// Row 30: the name holds "data.pac". Picks song n; NAX and MINT entries are played, any
// other entry is left selected (data, length and name) for the rows after it.
bool recognise_data_pac(Player& p);
void handle_data_pac(Player& p);

// Row 31: 26h 00h or 2Ah 00h (NAX), or 42h 00h (MINT) at the start.
bool recognise_nax_mint(Player& p);
[[noreturn]] void handle_nax_mint(Player& p);
[[noreturn]] void load_nax_song(Player& p);
[[noreturn]] void load_mint_song(Player& p);

// Row 32: ".hmm" in the name and 01h FEh four and three bytes before the data's end.
bool recognise_hmm_song(Player& p);
[[noreturn]] void load_hmm_song(Player& p);

}  // namespace tavik
