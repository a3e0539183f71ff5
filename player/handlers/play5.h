// Songs for PLAY5.COM (INT F2h): the KAKY archive (row 8) and plain songs (row 9).
// Songs begin with the bytes 06h 00h.
#pragma once

#include <array>
#include <cstdint>

#include "player/core/player_state.h"
#include "player/handlers/directory_layout.h"

namespace tavik {

// Row 8: "KAKY" at the start; picks song n from its transformed directory.
bool recognise_kaky_archive(Player& p);
[[noreturn]] void handle_kaky_archive(Player& p);

// Row 9: 06h 00h at the start, and ".m" or ".o" in the name.
bool recognise_play5_song(Player& p);

// The PLAY5 path for the data that data_offset and data_length describe; also entered
// from the With-tagged archive of row 22.
[[noreturn]] void play_play5_song(Player& p);

// KAKY layout: the directory of 20-byte records starts at 16; a record is in use while
// its stored byte 13 is AAh.
inline constexpr uint32_t kKakyDirectory = 16;
inline constexpr uint32_t kKakyRecord = 20;
inline constexpr uint8_t kKakyInUse = 0xAA;

// A stored directory byte as it reads: XOR AAh, then rotated left by one bit.
constexpr uint8_t kaky_decode(uint8_t stored) {
  const auto x = static_cast<uint8_t>(stored ^ 0xAA);
  return static_cast<uint8_t>((x << 1) | (x >> 7));
}

// The KAKY archive's directory.
inline constexpr DirectoryLayout kKakyDirectoryLayout = {.first = kKakyDirectory,
                                                         .record = kKakyRecord};

}  // namespace tavik
