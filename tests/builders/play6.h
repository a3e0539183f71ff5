// Game files for the drivers that load a song themselves, written from their layouts:
// FPLAY songs (1Bh 40h at the start), PLAY6 song data (a word pointing at a four-byte
// tag, the comment after it; "ELF " in an ELF file), the yuno_ archive with its
// shifting-key directory scramble, and MBMUS songs (FFh CEh at the start).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavik::test {

// Bytes 20h..7Eh and 80h..FCh but never 00h, so that no earlier chain row, which look for
// zero bytes at fixed places, takes the data.
std::vector<uint8_t> song_filler(size_t size, uint32_t seed = 1);

// 1Bh 40h, then `body` filler bytes.
std::vector<uint8_t> fplay_song(size_t body = 300, uint32_t seed = 1);
// FFh CEh, then `body` filler bytes.
std::vector<uint8_t> mbmus_song(size_t body = 300, uint32_t seed = 1);

// PLAY6 song data: the word h at 0, filler up to h, the tag at h, the comment bytes at
// h + 4 (as stored, NUL included), then `body` filler bytes.
struct Play6SongLayout {
  std::string tag = "ELF ";
  std::vector<uint8_t> comment = {0x00};
  uint16_t tag_at = 0x40;
  size_t body = 300;
  uint32_t seed = 1;
};
std::vector<uint8_t> play6_song(const Play6SongLayout& layout);

// Stored directory bytes that the games' descramble turns into `plain`. The descramble
// goes byte by byte: t = (b AND 1) shifted left by 8 - k0, b = (b >> k0) + t, b = b XOR
// k1, and k1 + 1 for the next byte. std::invalid_argument when a byte has no stored form
// (for k0 of 2 or more not every byte has one).
std::vector<uint8_t> yuno_scrambled(std::span<const uint8_t> plain, uint8_t k0, uint8_t k1);

struct YunoSong {
  std::string name;  // up to 13 characters, NUL-padded to 14
  std::vector<uint8_t> data;
};
struct YunoLayout {
  uint8_t k0 = 1;
  uint8_t k1 = 0x5A;
  std::vector<YunoSong> songs;
  std::optional<uint16_t> count;  // M as stored, if not the songs' number
};
struct YunoArchive {
  std::vector<uint8_t> file;
  std::vector<uint32_t> positions;  // each entry's position in the data area
  uint32_t data_area = 0;           // where the data area begins in the file
};
// M at 0, k0 at 2, k1 at 3, the 20-byte records (name 14, position 32-bit relative to the
// data area, length 16-bit) scrambled from 4, then the entries' data back to back.
YunoArchive yuno_archive(const YunoLayout& layout);

}  // namespace tavik::test
