// Songs for FMP.COM (INT D2h) and the two archives in front of it: the music.bin song
// archive (two variants) and the LIB archive, whose ".M" entries go to PMD.COM. Chain rows
// 1 to 4, and the comment printer that the PLAY6 path enters too.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "machine/memory/far_ptr.h"
#include "player/core/player_state.h"
#include "player/handlers/directory_layout.h"

namespace tavik {

inline constexpr uint8_t kFmpInt = 0xD2;
// FMP.COM's play call: AH=00h with AL = how it gets the song.
inline constexpr uint8_t kFmpPlayByName = 0x02;      // DS:DX, the full path of the song file
inline constexpr uint8_t kFmpPlayFromMemory = 0x03;  // DS:SI, the song itself

// Versions (times 100): an Extend song needs at least 4.27; a Standard song is not
// accepted from 7.00 on, which also loads every song from memory.
inline constexpr int16_t kFmpExtendFrom = 427;
inline constexpr int16_t kFmpMemoryFrom = 700;

// The area for the full path handed to the driver: large enough for a real host path.
inline constexpr size_t kFmpPathArea = 4096;

// The comment is framed by lines of this many "-".
inline constexpr size_t kCommentRule = 80;

// Rows 1 and 2: "music.bin" with the 24-song or the 35-song signature. Picks the song,
// then makes the FMP test on it; when that fails the walk goes on past row 4.
bool recognise_music_bin_24(Player& p);
bool recognise_music_bin_35(Player& p);
void handle_music_bin(Player& p);

// Row 3: "LIB" at byte 4. The entry's name becomes the current file name; ".M" entries
// go to load_pmd_song, others to the FMP test (then, failing it, past row 4).
bool recognise_lib_archive(Player& p);
void handle_lib_archive(Player& p);

// Row 4: a file of fewer than 65,535 bytes whose first word points at "FMC". Only at the
// chain's start state (data_offset 0): archive entries have had their test already.
bool recognise_fmp_song(Player& p);

// The FMP test on the selected data: loads it into p.st.work_block and returns true when
// its first word points at "FMC"; otherwise releases the block and returns false. Data
// that cannot hold its header (or longer than one segment) is not FMP data.
bool fmp_song_loaded(Player& p);

// The FMP path for the data the FMP test loaded into p.st.work_block.
[[noreturn]] void play_fmp_song(Player& p);

// Prints the comment text of song data in a work block of `length` bytes (its first word
// h, the text at h + 4: at most three CR-ended lines, NUL-terminated), releases the block
// and ends with exit code 0. Nothing is read past the block: a comment that runs to its
// end is cut there.
[[noreturn]] void print_song_comment(Player& p, FarPtr block, uint16_t length);

// The full DOS path of a name: a drive ("x:") when it has none, the current directory
// of that drive when it has no directory or a relative one. `drive` is the drive letter
// (lower case) to use when the name has none; `current_directory` that of the drive the
// path names, without drive and leading "\".
std::string full_dos_path(std::string_view name, char drive, std::string_view current_directory);
// The drive letter a name gives ("b:song.opi" gives 'b'), or 0 when it gives none.
char drive_of(std::string_view name);

// The LIB archive's directory: a 16-byte record per song from 16.
inline constexpr DirectoryLayout kLibDirectoryLayout = {.first = 16, .record = 16};

}  // namespace tavik
