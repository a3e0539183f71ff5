// Game files for FMP3.COM and FMP2.COM: plain, packed (SLZ1 with mode 3, and the second
// form with mode 5) and tree-coded songs, the four-song bgm archive, and the allbgm pair
// (index and data file).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tavik::test {

// A plain FMP3 song of `size` bytes (at least 4): 02h 2Eh 2Eh 2Eh, then song-like data.
std::vector<uint8_t> fmp3_plain_song(size_t size, uint32_t seed = 1);

// The first packed form: "SLZ1", the unpacked size at 4, bytes 6-7 (not read), then the
// mode 3 stream from 8 (ring FEEh). Its byte 9 is the song's first byte (01h or, for a
// plain song, 02h followed by 2Eh at byte 10).
std::vector<uint8_t> fmp3_slz1(std::span<const uint8_t> song);
// The second packed form: the unpacked size at 0, bytes 2-3 (not read), the mode 5
// stream from 4.
std::vector<uint8_t> fmp3_lz5(std::span<const uint8_t> song);
// The tree-coded form: byte 0, the decoded size in bytes 1-4 (the song's size, or the
// override), then the code tree and the coded bytes (the last byte filled with `pad`).
std::vector<uint8_t> fmp3_tree(std::span<const uint8_t> song,
                               std::optional<uint32_t> size_override = std::nullopt, int pad = 0);

// The bgm archive: four packed songs (each normally an fmp3_slz1 image), each laid so
// that its paragraph P*16 is four bytes after its start; the table of P1..P4 at 0.
// `starts` receives the byte S(k) of each song (P*16).
std::vector<uint8_t> bgm_archive(const std::array<std::vector<uint8_t>, 4>& packed,
                                 std::array<uint32_t, 4>* starts = nullptr);

// The allbgm pair: allbgm.dat with the songs back to back, and allbgm.hed with 118
// records of a 16-byte name and a 32-bit position. Records past the songs given (and
// record 118) hold the end of the data.
struct AllbgmSong {
  std::string name;  // at most 15 characters fit with their NUL
  std::vector<uint8_t> bytes;
};
struct AllbgmPair {
  std::vector<uint8_t> index;
  std::vector<uint8_t> data;
  std::vector<uint32_t> positions;  // where each song given begins in the data
};
// `lead` bytes of filler come before the first song, so that song 1 does not begin at 0.
AllbgmPair allbgm_pair(const std::vector<AllbgmSong>& songs, size_t lead = 16);

}  // namespace tavik::test
