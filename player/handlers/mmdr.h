// Songs for MMDR.COM (INT 7Eh, versions 1.1 and 1.2), which always play from the taviksp
// buffer, and the MUS archive in front of them, whose ".FM" entries are packed PMD songs
// and whose ".MD" entries are packed MMDR v1.2 songs. Chain rows 5, 6 and 7.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "player/core/player_state.h"

namespace tavik {

inline constexpr uint8_t kMmdrInt = 0x7E;
// The version texts stand in the eight bytes just before the driver's entry point.
inline constexpr int16_t kMmdrVersionPlace = -8;
inline constexpr std::string_view kMmdrV11Mark = "MMD v1.1";
inline constexpr std::string_view kMmdrV12Mark = "MMD v1.2";
inline constexpr std::string_view kMmdrV11Name = "MMDR.COM(v1.1)";
inline constexpr std::string_view kMmdrV12Name = "MMDR.COM(v1.2)";

// MMDR.COM's calls, all AH=00h with the function in AL.
inline constexpr uint8_t kMmdrPrepare = 0x04;  // answers AL = 01h when ready
inline constexpr uint8_t kMmdrReset = 0x00;    // DX = 0 or 1; answers AL = 01h when ready
inline constexpr uint8_t kMmdrStart = 0x02;    // DX = the song's segment, SI = its offset

// The MUS archive: "MUS" at 13, the song count plus 3F75h at 16, and N scrambled records
// of 24 bytes at the end of the file.
inline constexpr uint32_t kMusMark = 13;
inline constexpr uint32_t kMusCount = 16;
inline constexpr uint16_t kMusCountBias = 0x3F75;
inline constexpr uint32_t kMusRecord = 24;
inline constexpr uint32_t kMusRecordPosition = 12;
inline constexpr uint32_t kMusRecordLength = 16;

// Row 5: byte 4 = 00h, byte 10 = FFh, byte 9 = D7h.
bool recognise_mmdr_v11_song(Player& p);
[[noreturn]] void handle_mmdr_v11_song(Player& p);

// Row 6: "MUS" at bytes 13 to 15.
bool recognise_mus_archive(Player& p);
[[noreturn]] void handle_mus_archive(Player& p);

// Row 7: bytes 2, 3 and 4 = 00h, byte 8 = FFh (the name is not tested).
bool recognise_mmdr_v12_song(Player& p);
[[noreturn]] void handle_mmdr_v12_song(Player& p);

// The v1.2 path from its data line on, with selected_name already set (a plain file, or
// a ".MD" entry of the MUS archive).
[[noreturn]] void load_mmdr_v12_song(Player& p);

// The driver steps shared by every MMDR path: the readiness calls, the buffer-service
// check, the unpack into the service buffer by version and name, and the start; exit 0.
[[noreturn]] void play_mmdr_song(Player& p);

// The name of a MUS record: the base name up to its first blank (at most 8 characters),
// ".", the extension up to its first blank (at most 3). A NUL ends a part as well.
std::string mus_entry_name(std::span<const uint8_t> record);

}  // namespace tavik
