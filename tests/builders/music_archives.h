// Game files for MUSIC.COM (INT 70h, 60h, 68h) and BGMDRV.COM, written from their
// layouts: plain songs, the With-tagged archive with its chained index, the disk
// archive, the offset-table archive and the .flk archive. Bodies are the filler of
// play5_fmx.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tavik::test {

// A song for MUSIC.COM on INT 60h: 00h C2h, then filler; `size` bytes in all.
std::vector<uint8_t> music60_song(size_t size, uint8_t seed);
// A BGMDRV song: 01h FFh 38h 00h, then filler.
std::vector<uint8_t> bgmdrv_song(size_t size, uint8_t seed);

struct MusicArchiveEntry {
  std::string name;
  std::vector<uint8_t> data;
};

// --- With-tagged archive ----------------------------------------------------------------
// The tag at 0 or 5; S at 1F4h; the index stored chained at 1F8h: stored byte 0 is
// `first_stored` (it unchains to 44h whatever it is, so the first entry's name should
// begin with "D"), stored byte i is stored byte i-1 XOR the unchained byte i. The index
// holds the entries and one more entry after them (never selectable). The songs follow
// the index in entry order.
struct WithLayout {
  size_t tag_at = 0;
  uint8_t first_stored = 0x5A;
  std::vector<MusicArchiveEntry> entries;
};
std::vector<uint8_t> with_archive(const WithLayout& layout);
// The file offset of entry i's data.
uint32_t with_data_start(const WithLayout& layout, size_t i);

// --- disk archive -----------------------------------------------------------------------
// M at 0 (1..255), the 19-byte directory from 2, then the songs. `lead_byte` puts one
// byte in front of every song (the song then starts one byte after the entry's offset).
std::vector<uint8_t> disk_archive(const std::vector<MusicArchiveEntry>& entries);
uint32_t disk_data_start(const std::vector<MusicArchiveEntry>& entries, size_t i);

// --- offset-table archive ---------------------------------------------------------------
// 128 words of song offsets, the first song at 100h (its second byte must be C2h, as the
// recogniser demands: use music60_song), the songs one after another.
std::vector<uint8_t> offset_table_archive(const std::vector<std::vector<uint8_t>>& songs);

// --- .flk archive -----------------------------------------------------------------------
// 32 directory entries of 16 bytes (start in 16-byte units from 200h, two unused bytes,
// the name in 12 bytes NUL-padded), then the songs from 200h, each padded to a multiple
// of 16 bytes except the last. Unused directory entries are zero.
std::vector<uint8_t> flk_archive(const std::vector<MusicArchiveEntry>& entries);
uint32_t flk_data_start(const std::vector<MusicArchiveEntry>& entries, size_t i);

}  // namespace tavik::test
