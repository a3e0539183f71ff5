// The yuno_ archive, whose ".M26" and ".M86" entries go to PLAY6.COM from memory: chain
// row 57.
#pragma once

#include <cstdint>
#include <span>

#include "player/core/player_state.h"

namespace tavik {

// The yuno_ archive: M at 0, the shift key k0 at 2, the first XOR key k1 at 3, the
// directory of M scrambled 20-byte records from 4, then the data area.
inline constexpr uint32_t kYunoDirectory = 4;
inline constexpr uint32_t kYunoRecord = 20;
inline constexpr uint32_t kYunoNameBytes = 14;
inline constexpr uint32_t kYunoPosition = 14;
inline constexpr uint32_t kYunoLength = 18;

// Row 57: "yuno_" and no "." in the name. The entry's name becomes the current file name;
// ".M26" and ".M86" entries are played from memory, any other lets the walk go on.
bool recognise_yuno_archive(Player& p);
void handle_yuno_archive(Player& p);

// Undoes the directory scramble in place: each byte's lowest bit goes to bit 8 - k0 of
// what remains after shifting it right by k0, then XOR k1, with k1 counting up by one
// per byte. For k0 = 1 that is a rotation right by one bit.
void yuno_descramble(std::span<uint8_t> bytes, uint8_t k0, uint8_t k1);

}  // namespace tavik
