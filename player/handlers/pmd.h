// Songs for PMD.COM (INT 60h) and sample data for its PCM companion PDR.COM / PPSDRV.COM
// (INT 64h): packed and plain songs, song banks split by their start bytes, the itour_
// index into its .fsp data file, and .pps sample data. Chain rows 42 to 49, and the
// loading steps that other groups enter: load_packed_pmd_song, load_pmd_song and
// finish_pmd_song.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "machine/memory/far_ptr.h"
#include "machine/memory/guest_layouts.h"
#include "player/core/player_state.h"

namespace tavik {

inline constexpr uint8_t kPmdInt = 0x60;
inline constexpr uint8_t kPpsInt = 0x64;

// PMD.COM's calls (AH).
inline constexpr uint8_t kPmdStart = 0x00;
inline constexpr uint8_t kPmdSongBuffer = 0x06;  // DS:DX = its song buffer
inline constexpr uint8_t kPmdPpsState = 0x17;    // AL = 01h when PDR / PPSDRV works with it
inline constexpr uint8_t kPmdNameField = 0x21;   // DS:DX = its field for the song's file name
inline constexpr uint8_t kPmdMemo = 0x1D;        // DS:DX = memo text AL, or a sample file:
inline constexpr uint8_t kPmdPpsFile = 0xFF;     // AL of AH=1Dh: the PPS file the song asks for
inline constexpr uint8_t kPmdPpzFile = 0xFE;     // AL of AH=1Dh: its PPZ file
inline constexpr uint8_t kPmdPcmFile = 0x00;     // AL of AH=1Dh: its PCM file
// PDR / PPSDRV: AH=04h, DS:DX = its sample buffer.
inline constexpr uint8_t kPpsSampleBuffer = 0x04;

// Where the player looks for PMD.COM in the segment of its vector: "PMD" at 0105h in
// every version, and its name text in its PSP's command tail in a current version only.
inline constexpr std::string_view kPmdSignature = "PMD";
inline constexpr uint16_t kPmdMark = 0x0105;
inline constexpr uint16_t kPmdNameText = PspLayout::kTail;
// The longest text read from the driver (its name text, a memo, a sample file name).
inline constexpr size_t kPmdTextMax = 255;

// The driver's file-name field holds 12 characters and a NUL.
inline constexpr size_t kPmdNameFieldBytes = 13;
// At most this many memo lines are asked for.
inline constexpr int kPmdMemoLines = 12;

// The marker of a song bank, and the bytes every song of a bank begins with.
inline constexpr std::array<uint8_t, 4> kPackedBankStart = {0x00, 0x00, 0x1A, 0x00};
inline constexpr std::array<uint8_t, 3> kPlainBankStart = {0x00, 0x1A, 0x00};

// The PCM sample driver, as the player names it when it takes sample data for it.
inline constexpr std::string_view kPpsDriverName = "PDR.COM / PPSDRV.COM";
// The sample file name that stands for the drum set in drums.pps.
inline constexpr std::string_view kDrumSetRequest = "PPS02.PPS";
inline constexpr std::string_view kDrumSetFile = "drums.pps";

// Row 42: a packed song (mode 7) that begins 0Fh 00h 3Ch 0Ah, or a bank of them.
bool recognise_pmd_packed_bank(Player& p);
[[noreturn]] void handle_pmd_packed_bank(Player& p);

// Row 43: the .fsp data file given directly: the hint to give its index, exit 7.
bool recognise_fsp_data(Player& p);
[[noreturn]] void handle_fsp_data(Player& p);

// Row 44: the itour_*.idf index. An entry named with "FP" and ".M" is loaded as a PMD
// song; any other lets the walk go on with the .fsp file open on the entry.
bool recognise_itour_index(Player& p);
void handle_itour_index(Player& p);

// Row 45: a packed song "eLZ0" (mode 4).
bool recognise_pmd_elz0(Player& p);
[[noreturn]] void handle_pmd_elz0(Player& p);

// Row 46: .pps sample data, unpacked into the PCM driver's sample buffer; not started.
bool recognise_pps_samples(Player& p);
[[noreturn]] void handle_pps_samples(Player& p);

// Row 47: a packed song marked FFh E5h FFh at bytes 5 to 7.
bool recognise_pmd_ffe5ff(Player& p);
[[noreturn]] void handle_pmd_ffe5ff(Player& p);

// Row 48: a packed song "LZ" 1Ah (mode 3).
bool recognise_pmd_lz1a(Player& p);
[[noreturn]] void handle_pmd_lz1a(Player& p);

// Row 49: a plain song (or one without its first byte), or a bank of plain songs.
bool recognise_pmd_plain(Player& p);
[[noreturn]] void handle_pmd_plain(Player& p);

// The newest-version probe of PMD.COM: its name text from 0081h into the first
// text_buffer and the resident line; red message and exit 2 (not resident) or 11 (too
// old: no name text at 0081h).
void probe_newest_pmd(Player& p);
// INT 60h AH=06h: PMD's song buffer.
FarPtr pmd_song_buffer(Player& p);
// The opening of the packed-song rows: data line, selected_name = the current file name,
// the probe, an empty line; returns PMD's song buffer.
FarPtr open_packed_pmd_song(Player& p);

// The selected data (open file, data_offset, data_length, current file name) as a packed
// song into PMD's buffer: mode 4 for an entry of a disk library (named by entry_name),
// mode 2 otherwise; then finish_pmd_song.
[[noreturn]] void load_packed_pmd_song(Player& p);
// The selected data as a plain song into PMD's buffer (one byte in when the open file
// begins 1Ah 00h; inverted for .dlb names); then finish_pmd_song. selected_name set.
[[noreturn]] void load_pmd_song(Player& p);
// After the song is in PMD's buffer: its file name to the driver, the sample file it asks
// for (when PDR / PPSDRV works), the start, and up to twelve memo lines; exit 0.
[[noreturn]] void finish_pmd_song(Player& p);

// The name text into the first text_buffer, then the mark at 0105h alone, which an
// older PMD.COM has too: the not-resident message and exit 2 without it, else the
// resident line with that text.
void require_pmd_mark(Player& p);

}  // namespace tavik
