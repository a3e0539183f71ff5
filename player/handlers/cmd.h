// Songs for CMD.COM: single songs and KZD song banks, chain rows 50 and 51.
#pragma once

#include <cstdint>

#include "player/core/player_state.h"

namespace tavik {

// Row 50: a bank of "KZD" blocks; picks one by the song number, then the CMD song steps.
bool recognise_cmd_bank(Player& p);
[[noreturn]] void handle_cmd_bank(Player& p);

// Row 51: one CMD song, data_offset and data_length as they stand.
bool recognise_cmd_song(Player& p);
[[noreturn]] void load_cmd_song(Player& p);

// The bank is scanned in its first bytes only: at most this many are loaded.
inline constexpr uint32_t kCmdBankLoad = 65536 + 32768;
// A file of at least this many bytes beginning "KZ" is a bank.
inline constexpr uint32_t kCmdBankMinLength = 0x4000;

}  // namespace tavik
