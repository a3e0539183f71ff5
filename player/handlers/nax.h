// Songs for NAX.COM and MINT.COM (INT 60h), with the data.pac archive: chain rows 30
// and 31.
#pragma once

#include "player/core/player_state.h"
#include "player/handlers/directory_layout.h"

namespace tavik {

// Row 30: the name holds "data.pac". Picks song n; NAX and MINT entries are played, any
// other entry is left selected (data, length and name) for the rows after it.
bool recognise_data_pac(Player& p);
void handle_data_pac(Player& p);

// Row 31: 26h 00h or 2Ah 00h (NAX), or 42h 00h (MINT) at the start.
bool recognise_nax_mint(Player& p);
[[noreturn]] void handle_nax_mint(Player& p);
[[noreturn]] void load_nax_song(Player& p);
[[noreturn]] void load_mint_song(Player& p);

// data.pac's directory: a 32-byte entry per song from 10h.
inline constexpr DirectoryLayout kDataPacDirectoryLayout = {.first = 0x10, .record = 32};

}  // namespace tavik
