// Songs for CMD.COM (single songs and KZD song banks), EMI.COM (a song with five tone
// files), NARU.COM / SARI.COM, TRPSCHRN.COM and MDRV98.COM: chain rows 50 to 55.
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

// Row 52: an EMI song in the taviksp buffer, with its five tone files.
bool recognise_emi_song(Player& p);
[[noreturn]] void load_emi_song(Player& p);

// Row 53: a NARU.COM or SARI.COM song in the taviksp buffer.
bool recognise_naru_song(Player& p);
[[noreturn]] void load_naru_song(Player& p);

// Row 54: a TRPSCHRN.COM song handed over from a work block.
bool recognise_trpschrn_song(Player& p);
[[noreturn]] void load_trpschrn_song(Player& p);

// Row 55: an MDRV98.COM song handed over from a work block.
bool recognise_mdrv98_song(Player& p);
[[noreturn]] void load_mdrv98_song(Player& p);

// The bank is scanned in its first bytes only: at most this many are loaded.
inline constexpr uint32_t kCmdBankLoad = 65536 + 32768;
// A file of at least this many bytes beginning "KZ" is a bank.
inline constexpr uint32_t kCmdBankMinLength = 0x4000;

// EMI.COM's tone files, loaded whole (up to their area) at these offsets from the tone
// base that the driver returns. The song needs the tone areas' room in the taviksp buffer.
struct EmiToneFile {
  const char* name;
  uint16_t offset;  // from the tone base
  uint16_t area;    // room up to the next area (the last one: up to kEmiToneRoom)
};
inline constexpr EmiToneFile kEmiToneFiles[] = {
    {"cm_neiro.dat", 0, 8192},   {"cm_se.dat", 8192, 1024},   {"cm_lfo.dat", 9216, 1024},
    {"cm_viv.dat", 10240, 1024}, {"cm_env.dat", 11264, 2302},
};
inline constexpr uint32_t kEmiToneRoom = 13566;

}  // namespace tavik
