// Game files for MMDR.COM and the MUS archive, written from their layouts: MMDR songs of
// both versions (the size word, the packed stream from 4), and the MUS archive with its
// song count, its entries and its scrambled directory at the end of the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavik::test {

// A packed song and the bytes the driver should receive.
struct MmdrSong {
  std::vector<uint8_t> file;
  std::vector<uint8_t> unpacked;
};

// Song data as the driver keeps it: an eight-byte opening, then `body` bytes of phrases
// that repeat, so that the packed form holds matches as well as literals.
// The v1.1 opening has 28h 00h at 4, the v1.2 opening 00h at 3: packed in mode 2, whose
// first eight tokens are literals stored complemented, they give the bytes that the two
// rows test (v1.1: byte 9 = D7h, byte 10 = FFh; v1.2: byte 8 = FFh).
std::vector<uint8_t> mmdr_song_data(int version, size_t body, uint32_t seed = 1);

// Mode 2 (ring FEEh, the size word at 0, the stream from 4), as a plain song file; throws
// std::logic_error when the first eight tokens are not literals.
MmdrSong mmdr_song(int version, size_t body = 400, uint32_t seed = 1);
// The same song scrambled as a whole (mode 6), as the MUS archive stores its entries.
MmdrSong mmdr_mus_entry(size_t body = 400, uint32_t seed = 1);

// One song of a MUS archive: base name and extension (blank-padded in the record) and
// the entry's data as stored.
struct MusSong {
  std::string base;
  std::string extension;
  std::vector<uint8_t> data;
};

struct MusArchive {
  std::vector<uint8_t> file;
  std::vector<uint32_t> positions;  // where each entry's data lies
};

// A 13-byte header of zeros, "MUS", the count word (the songs' number plus 3F75h, or
// `stored_count` as given), the entries' data, then one 24-byte record per song (base 8,
// extension 3, one unused byte, position 32-bit, length 16-bit, 6 unused) scrambled as
// one run with the descrambler's key.
MusArchive mus_archive(const std::vector<MusSong>& songs,
                       std::optional<uint16_t> stored_count = std::nullopt);

}  // namespace tavik::test
