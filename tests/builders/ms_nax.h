// Game files for MS.COM, NAX.COM, MINT.COM and HMM.COM: plain and packed MS songs, NAX
// and MINT songs (plain, and packed as they lie in data.pac), the data.pac archive, and
// HMM songs.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tavik::test {

// A plain MS song: 52h 4Dh 05h, then song-like data; `size` bytes (at least 3).
std::vector<uint8_t> ms_plain_song(size_t size, uint32_t seed = 1);
// A plain MS song that packs the way the games' do: its first seven bytes are distinct
// and the eighth begins a repeat, so the packed stream opens with 01h ADh B2h FAh.
std::vector<uint8_t> ms_song_for_packing(size_t size, uint32_t seed = 1);
// The packed MS form: the unpacked size at 0, bytes 2-3 (not read), the mode 2 stream
// from 4. Throws std::invalid_argument when the stream does not open with 01h ADh B2h
// FAh (the song does not begin as ms_song_for_packing's do).
std::vector<uint8_t> ms_packed(std::span<const uint8_t> song);

// NAX and MINT songs: 26h 00h (NAX; 2Ah 00h with `alt`) or 42h 00h (MINT), then song-like
// data; `size` bytes (at least 2).
std::vector<uint8_t> nax_song(size_t size, uint32_t seed = 1, bool alt = false);
std::vector<uint8_t> mint_song(size_t size, uint32_t seed = 1);
// A song packed as data.pac holds it: header bytes 0-9 (the size at 6), the mode 3 stream
// from 10, whose first flag byte is FFh. Throws std::invalid_argument when the song's
// first eight bytes do not come out as literals.
std::vector<uint8_t> data_pac_packed(std::span<const uint8_t> song);

// data.pac: the count M at 0 (bytes 1-15 zero), 32-byte entries from 10h (name, offset in
// the data area, length), then the data area with the songs back to back after `gap`
// filler bytes.
struct DataPacEntry {
  std::string name;  // at most 15 characters fit with their NUL
  std::vector<uint8_t> bytes;
};
std::vector<uint8_t> data_pac(const std::vector<DataPacEntry>& entries, size_t gap = 8);

// An HMM song of `size` bytes (at least 4) whose fourth-last and third-last bytes are
// 01h FEh.
std::vector<uint8_t> hmm_song(size_t size, uint32_t seed = 1);

}  // namespace tavik::test
