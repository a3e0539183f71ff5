// Songs for FPLAY.COM (INT 7Fh), told the file name: chain row 56.
#pragma once

#include <cstdint>

#include "player/core/player_state.h"

namespace tavik {

inline constexpr uint8_t kFplayInt = 0x7F;
inline constexpr int kFplayEntry = 9;           // its catalogue row: "SQR" at the entry point + 4
inline constexpr uint8_t kFplayPlay = 0x00;     // AH: play song AL of its data
inline constexpr uint8_t kFplayReplace = 0x09;  // AH: its data from the file named at DS:DX

// Row 56: bytes 0-1 = 1Bh 40h.
bool recognise_fplay_song(Player& p);
[[noreturn]] void load_fplay_song(Player& p);

}  // namespace tavik
