// Game files for FMP.COM, written from their layouts: FMP songs (Standard "FMC" and Extend
// "FMCi", with their comment text), the music.bin song archive in its two variants, and
// the LIB archive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tavik::test {

struct FmpSongLayout {
  bool extend = false;           // "FMCi" rather than "FMC"
  std::vector<uint8_t> comment;  // the bytes from h + 4 on, as stored (NUL included)
  uint16_t header_at = 0x20;     // h, the word at position 0
  size_t body = 200;             // song bytes after the comment
  uint32_t seed = 1;
  size_t pad_to = 0;  // the song padded with body bytes to this size
};

// Word h at 0, printable filler up to h, "FMC" and a blank (or "FMCi") at h, the comment
// at h + 4, then song bytes (printable, so no other chain row takes the data).
std::vector<uint8_t> fmp_song(const FmpSongLayout& layout);

// A short song: its header at 2, an empty comment, 10 song bytes, padded to `pad_to`.
std::vector<uint8_t> short_fmp_song(uint32_t seed, size_t pad_to = 0);

// Comment bytes: the lines, each ended by CR, then a NUL.
std::vector<uint8_t> fmp_comment(const std::vector<std::string>& lines);

// music.bin with 24 or 35 songs: the count, the lengths, the songs. The first four bytes
// are the variant's signature, so song 1 must be 3,488 bytes (24 songs) or 4,355 bytes
// (35 songs); std::invalid_argument otherwise.
std::vector<uint8_t> music_bin(const std::vector<std::vector<uint8_t>>& songs);
inline constexpr size_t kMusicBin24First = 0x0DA0;
inline constexpr size_t kMusicBin35First = 0x1103;
// The songs of a music.bin of 24 or 35 short songs: the first of the size the variant
// needs, song i (from 0) of 40 + 7 × i bytes.
std::vector<std::vector<uint8_t>> short_music_bin_songs(size_t count);
// Printable filler of a size, for songs of a given length.
std::vector<uint8_t> fmp_filler(size_t size, uint32_t seed = 1);

// LIB: "LIB" at 4, the entry count at 10, 16-byte records (name up to 12 bytes NUL-padded,
// 32-bit length) at 16, the data at 16 × N + 32.
struct LibEntry {
  std::string name;
  std::vector<uint8_t> data;
};
std::vector<uint8_t> lib_archive(const std::vector<LibEntry>& entries);

}  // namespace tavik::test
