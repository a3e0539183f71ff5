// Songs for FMP3.COM and FMP2.COM (INT D2h), all played from the taviksp buffer: the bgm
// archive and the allbgm index (rows 13 to 15) and the FMP3 songs (rows 16 to 20).
#pragma once

#include <cstdint>

#include "player/core/player_state.h"
#include "player/handlers/lz_unpack.h"

namespace tavik {

// Row 13: the name holds "bgm0" and ".bgm"; four packed songs.
bool recognise_bgm_archive(Player& p);
[[noreturn]] void handle_bgm_archive(Player& p);
// Row 14: the name holds "allbgm.dat"; the user is sent to the index (exit 7).
bool recognise_allbgm_data(Player& p);
[[noreturn]] void handle_allbgm_data(Player& p);
// Row 15: the name holds "allbgm.hed"; song n of allbgm.dat beside it.
bool recognise_allbgm_index(Player& p);
[[noreturn]] void handle_allbgm_index(Player& p);

// Row 16: "SLZ1" and byte 9 = 01h.
bool recognise_fmp3_slz1(Player& p);
// Row 17: "SLZ1", byte 9 = 02h and byte 10 = 2Eh.
bool recognise_fmp3_slz1_plain_head(Player& p);
// Rows 16 and 17 go on here: mode 3, data from 8, the size at 4.
[[noreturn]] void handle_fmp3_slz1(Player& p);
// Row 18: ".hfm", ".hf2", ".hgs", ".hg2" or ".hmt" in the name; tree-coded.
bool recognise_fmp3_tree(Player& p);
[[noreturn]] void play_fmp3_tree(Player& p);
// Row 19: ".sfm", ".sf2" or ".sgs" in the name; mode 5, data from 4, the size at 0.
bool recognise_fmp3_lz5(Player& p);
[[noreturn]] void handle_fmp3_lz5(Player& p);
// Row 20: ".mfm" or ".mf2" in the name, or 02h 2Eh 2Eh 2Eh at the start.
bool recognise_fmp3_plain(Player& p);

// The packed path: the selected data unpacked into the taviksp buffer.
[[noreturn]] void play_fmp3_packed(Player& p, const PackedForm& form);
// The plain path, for FMP3 or FMP2: the selected data copied into the taviksp buffer.
[[noreturn]] void play_fmp3_plain(Player& p);
// The driver is told where the song lies (BX:CX) and starts it; exit 0.
[[noreturn]] void start_fmp3_song(Player& p);

}  // namespace tavik
