// Songs for the three installations of MUSIC.COM (INT 70h, 60h and 68h) and their
// archives: chain rows 21 to 26. Songs for the INT 60h driver begin with 00h C2h.
#pragma once

#include <cstdint>

#include "player/core/player_state.h"
#include "player/handlers/directory_layout.h"

namespace tavik {

// Row 21: ".mdb" in the name: MUSIC.COM on INT 70h, handed the song in a work block.
bool recognise_music70_song(Player& p);
[[noreturn]] void load_music70_song(Player& p);

// Row 22: "With" at byte 0 or 5: picks song n from the chained index, then the INT 60h
// path, the PLAY5 path, or the walk goes on with the entry.
bool recognise_with_archive(Player& p);
void handle_with_archive(Player& p);

// Row 23: a disk archive (byte 0 not 00h, byte 1 00h, "disk" and no "_" in the name);
// ".WM" entries play on INT 60h, others are not supported.
bool recognise_disk_archive(Player& p);
[[noreturn]] void handle_disk_archive(Player& p);

// Row 24: an archive led by a table of 128 song offsets (byte FFh 00h, byte 101h C2h).
bool recognise_offset_table_archive(Player& p);
[[noreturn]] void handle_offset_table_archive(Player& p);

// Row 25: a song for INT 60h at byte 0, or after one leading byte.
bool recognise_music60_song(Player& p);
[[noreturn]] void handle_music60_song(Player& p);

// Row 26: ".flk" in the name: the archive held whole in memory; ".MLO" entries play on
// INT 68h from that image, others let the walk go on.
bool recognise_flk_archive(Player& p);
void handle_flk_archive(Player& p);

// The MUSIC.COM INT 60h path for the data that data_offset and data_length describe.
[[noreturn]] void play_music_int60(Player& p);

// Layouts.
inline constexpr uint32_t kWithIndexSize = 0x1F4;  // S, the index's size in bytes
inline constexpr uint32_t kWithIndex = 0x1F8;      // the chained index, then the songs
inline constexpr uint16_t kWithEntryBytes = 24;
inline constexpr uint8_t kWithFirstByte = 0x44;  // what the first index byte unchains to
inline constexpr uint32_t kDiskDirectory = 2;
inline constexpr uint16_t kDiskEntryBytes = 19;
inline constexpr uint16_t kOffsetTableWords = 128;  // the last one is never counted
inline constexpr uint32_t kFlkDirectoryBytes = 0x200;
inline constexpr uint16_t kFlkEntries = 32;
inline constexpr uint16_t kFlkEntryBytes = 16;
inline constexpr uint32_t kFlkMaxLength = 0xFFFF;  // the image and its songs in one segment

// The disk archive's directory.
inline constexpr DirectoryLayout kDiskDirectoryLayout = {.first = kDiskDirectory,
                                                         .record = kDiskEntryBytes};

}  // namespace tavik
