// Songs for MMD.COM (INT 61h, a song buffer of its own) and the archives that lead to it
// or to PMD.COM: the fixed 13-song archive, the dlb and lbx archives, the packed "eLZ0"
// song and the hint for a disk library given directly (rows 33 to 37); the disk_*.cat
// catalogue with its disk_*.lib library, the "0d" .dat archive, the DLB archive and the
// plain song (rows 38 to 41); and the loading steps that other rows enter:
// load_mmd_song, start_mmd_song and report_unsupported_entry.
#pragma once

#include <cstdint>

#include "machine/memory/far_ptr.h"
#include "player/core/player_state.h"
#include "player/handlers/directory_layout.h"

namespace tavik {

inline constexpr uint8_t kMmdInt = 0x61;

// MMD.COM's calls (AH, with AL = 00h).
inline constexpr uint8_t kMmdStart = 0x00;
inline constexpr uint8_t kMmdSongBuffer = 0x06;  // DS:DX = its song buffer

// What start_mmd_song reads in the song buffer: a byte that is "J" in songs without a
// title, and the NUL-terminated title.
inline constexpr uint16_t kMmdKindByte = 0x0002;
inline constexpr uint8_t kMmdNoTitleKind = 0x4A;
inline constexpr uint16_t kMmdTitleAt = 0x0050;

// Row 33: bytes 0-3 0Fh 00h CEh 1Ch.
bool recognise_mmd_13_archive(Player& p);
[[noreturn]] void handle_mmd_13_archive(Player& p);

// Row 34: "dlb" at bytes 3-5. ".mmd" entries to MMD, ".mmm" entries to PMD.
bool recognise_dlb_archive(Player& p);
[[noreturn]] void handle_dlb_archive(Player& p);

// Row 35: ".lbx" in the name. To PMD or MMD by the entry's first bytes.
bool recognise_lbx_archive(Player& p);
[[noreturn]] void handle_lbx_archive(Player& p);

// Row 36: a packed song "eLZ0" (mode 4, ring start 1) with byte 0Bh not 00h and bytes
// 0Ch-0Dh 00h.
bool recognise_mmd_elz0(Player& p);
[[noreturn]] void handle_mmd_elz0(Player& p);

// Row 37: a disk library ("Lib0") given directly: the hint to name its catalogue, exit 7.
bool recognise_disk_library(Player& p);
[[noreturn]] void handle_disk_library(Player& p);

// Row 38: the disk catalogue "Cat1". The chosen entry is read from the library of the same
// name ending in "lib": to PMD (packed) or MMD, or the walk goes on with the library open
// on the entry and the entry's name as the current file name.
bool recognise_disk_catalog(Player& p);
void handle_disk_catalog(Player& p);

// Row 39: "0d" and ".dat" in the name: an archive whose index at the end is stored XOR 99h.
bool recognise_dat0d_archive(Player& p);
[[noreturn]] void handle_dat0d_archive(Player& p);

// Row 40: "DLB" 1Ah: an archive whose index and data are stored inverted.
bool recognise_inverted_dlb(Player& p);
[[noreturn]] void handle_inverted_dlb(Player& p);

// Row 41: a plain song: byte 2 not 00h, bytes 3 and 4 00h, the last byte F7h or FEh.
bool recognise_mmd_song(Player& p);
[[noreturn]] void handle_mmd_song(Player& p);

// The newest-version probe of MMD.COM: the data line, its name text from 0081h into the
// first text_buffer, and the resident line; red message and exit 2 (no "MMD" at 0105h) or
// 11 (too old: no "MMD" at 0081h).
void probe_newest_mmd(Player& p);
// INT 61h AH=06h: MMD's song buffer.
FarPtr mmd_song_buffer(Player& p);

// The selected data (open file, data_offset, data_length, current file name,
// selected_name) into MMD's buffer: inverted back for ".dlb" names, unpacked (mode 4) for
// an entry of a disk library (".lib" names, shown by entry_name), copied otherwise; then
// start_mmd_song.
[[noreturn]] void load_mmd_song(Player& p);
// The start call, then the title line when the song in the buffer carries one; exit 0.
[[noreturn]] void start_mmd_song(Player& p, FarPtr buffer);
// The not-supported message for the entry named by selected_name, which becomes the
// current file name; exit 1.
[[noreturn]] void report_unsupported_entry(Player& p);

// The dlb archive's directory: a 21-byte entry per song from 18h.
inline constexpr DirectoryLayout kDlbDirectoryLayout = {.first = 0x18, .record = 21};

}  // namespace tavik
