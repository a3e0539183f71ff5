// Songs for FMX.COM (INT 60h): the SGS.D archive (row 10), packed "FMX" / "MMX" songs
// (row 11) and plain songs recognised by their extension (row 12), with the title lines
// an FMX song carries.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "player/core/player_state.h"
#include "player/handlers/directory_layout.h"

namespace tavik {

// Row 10: "SGS.D" at the start; picks entry n and lets the walk go on to row 11.
bool recognise_sgs_archive(Player& p);
void handle_sgs_archive(Player& p);

// Row 11: "FMX" or "MMX" at data_offset: a song packed as one bit stream from byte 3.
bool recognise_packed_fmx_song(Player& p);
[[noreturn]] void load_packed_fmx_song(Player& p);

// Row 12: ".fmx", ".fm2", ".mmx" or ".fmb" in the name: a plain song (or sound effects,
// which are refused).
bool recognise_plain_fmx_song(Player& p);
[[noreturn]] void load_plain_fmx_song(Player& p);

// FMX's play functions: "FMX" songs and plain songs start with 00h, "MMX" songs and plain
// songs beginning 52h 00h with 0Eh.
inline constexpr uint8_t kFmxPlay = 0x00;
inline constexpr uint8_t kFmxPlayMmx = 0x0E;

// The title search of the FMX start step: at most four title strings that follow the
// first 00h FFh 00h 00h in the song. `song` is what can be read of the driver's buffer
// from its start; the marker is searched at positions 0 to data_length - 5.
struct FmxTitles {
  std::array<std::string_view, 4> lines{};
  int count = 0;
};
FmxTitles find_fmx_titles(std::span<const uint8_t> song, uint32_t data_length);

// The SGS.D archive's directory: a 32-byte record per song from 16.
inline constexpr DirectoryLayout kSgsDirectoryLayout = {.first = 16, .record = 32};

}  // namespace tavik
