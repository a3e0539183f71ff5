// Songs for PLAY6.COM (INT 60h): ELF songs told the file name, chain row 58, and the
// calls the yuno_ archive uses to hand it songs from memory.
#pragma once

#include <cstdint>

#include "player/core/player_state.h"

namespace tavik {

inline constexpr uint8_t kPlay6Int = 0x60;
inline constexpr int kPlay6Entry = 27;         // its catalogue row: "PLAY6" at the entry point + 2
inline constexpr uint8_t kPlay6ByName = 0x02;  // AX=0002h: the song file named at DS:DX
inline constexpr uint8_t kPlay6FromMemory = 0x03;  // AX=0003h: the song data at DS:SI

// Row 58: fewer than 65,535 bytes whose first word points at "ELF ". The test loads the
// file into p.st.work_block.
bool recognise_elf_song(Player& p);
[[noreturn]] void load_elf_song(Player& p);

}  // namespace tavik
