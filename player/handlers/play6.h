// The last links of the chain, for drivers that load a song themselves: FPLAY.COM
// (INT 7Fh) told the file name, the yuno_ archive whose ".M26" and ".M86" entries go to
// PLAY6.COM (INT 60h) from memory, PLAY6.COM's ELF songs told the file name, and
// MBMUS.COM (INT 68h) told the file name. Chain rows 56 to 59.
#pragma once

#include <cstdint>
#include <span>

#include "player/core/player_state.h"

namespace tavik {

inline constexpr uint8_t kFplayInt = 0x7F;
inline constexpr uint8_t kFplayPlay = 0x00;     // AH: play song AL of its data
inline constexpr uint8_t kFplayReplace = 0x09;  // AH: its data from the file named at DS:DX
inline constexpr uint8_t kPlay6Int = 0x60;
inline constexpr int kPlay6Entry = 27;         // its catalogue row: "PLAY6" at the entry point + 2
inline constexpr uint8_t kPlay6ByName = 0x02;  // AX=0002h: the song file named at DS:DX
inline constexpr uint8_t kPlay6FromMemory = 0x03;  // AX=0003h: the song data at DS:SI
inline constexpr uint8_t kMbmusInt = 0x68;
inline constexpr uint8_t kMbmusByName = 0x01;  // AH: the song file named at DS:DX

// The yuno_ archive: M at 0, the shift key k0 at 2, the first XOR key k1 at 3, the
// directory of M scrambled 20-byte records from 4, then the data area.
inline constexpr uint32_t kYunoDirectory = 4;
inline constexpr uint32_t kYunoRecord = 20;
inline constexpr uint32_t kYunoNameBytes = 14;
inline constexpr uint32_t kYunoPosition = 14;
inline constexpr uint32_t kYunoLength = 18;

// Row 56: bytes 0-1 = 1Bh 40h.
bool recognise_fplay_song(Player& p);
[[noreturn]] void load_fplay_song(Player& p);

// Row 57: "yuno_" and no "." in the name. The entry's name becomes the current file name;
// ".M26" and ".M86" entries are played from memory, any other lets the walk go on.
bool recognise_yuno_archive(Player& p);
void handle_yuno_archive(Player& p);

// Row 58: fewer than 65,535 bytes whose first word points at "ELF ". The test loads the
// file into p.st.work_block.
bool recognise_elf_song(Player& p);
[[noreturn]] void load_elf_song(Player& p);

// Row 59: bytes 0-1 = FFh CEh, and ".msb" in the name.
bool recognise_mbmus_song(Player& p);
[[noreturn]] void load_mbmus_song(Player& p);

// Undoes the directory scramble in place: each byte's lowest bit goes to bit 8 - k0 of
// what remains after shifting it right by k0, then XOR k1, with k1 counting up by one
// per byte. For k0 = 1 that is a rotation right by one bit.
void yuno_descramble(std::span<uint8_t> bytes, uint8_t k0, uint8_t k1);

}  // namespace tavik
