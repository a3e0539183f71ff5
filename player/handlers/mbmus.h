// Songs for MBMUS.COM (INT 68h), told the file name: chain row 59.
#pragma once

#include <cstdint>

#include "player/core/player_state.h"

namespace tavik {

inline constexpr uint8_t kMbmusInt = 0x68;
inline constexpr uint8_t kMbmusByName = 0x01;  // AH: the song file named at DS:DX

// Row 59: bytes 0-1 = FFh CEh, and ".msb" in the name.
bool recognise_mbmus_song(Player& p);
[[noreturn]] void load_mbmus_song(Player& p);

}  // namespace tavik
