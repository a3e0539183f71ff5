// Game files for PLAY5.COM and FMX.COM, written from their layouts: the KAKY archive,
// PLAY5 songs, the SGS.D archive, and FMX songs plain and packed. Song bodies are filler
// drawn from bytes A0h-AFh, which no fixed-position test of the handler chain accepts, so
// a file is taken only by its own row; each seed gives different bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tavik::test {

// `size` bytes of filler (A0h-AFh) that differ by seed.
std::vector<uint8_t> tune_filler(size_t size, uint8_t seed);
// `head`, then filler up to `size` bytes in all.
std::vector<uint8_t> tune_with_head(std::vector<uint8_t> head, size_t size, uint8_t seed);

// --- PLAY5 ----------------------------------------------------------------------------

// A PLAY5 song: 06h 00h, then filler; `size` bytes in all (at least 2).
std::vector<uint8_t> play5_song(size_t size, uint8_t seed);

// The inverse of the KAKY directory transform (rotate right by one, then XOR AAh).
uint8_t kaky_encode(uint8_t decoded);

struct KakyEntry {
  std::string name;  // at most 13 bytes
  std::vector<uint8_t> data;
};
// "KAKY", the directory of transformed 20-byte records (byte 13 of each, the name's NUL,
// is stored as AAh), then the entries' data one after another. `end_record` appends one
// more record whose stored byte 13 is not AAh, which ends the count.
std::vector<uint8_t> kaky_archive(const std::vector<KakyEntry>& entries, bool end_record = true);
// Where entry i's data starts in an archive made from these entries.
uint32_t kaky_data_start(const std::vector<KakyEntry>& entries, size_t i, bool end_record = true);

// --- FMX ------------------------------------------------------------------------------

struct SgsEntry {
  std::string name;  // at most 23 bytes
  std::vector<uint8_t> data;
};
// "SGS.D", the entry count at 12, the 32-byte records from 16, then the data.
std::vector<uint8_t> sgs_archive(const std::vector<SgsEntry>& entries);
uint32_t sgs_data_start(const std::vector<SgsEntry>& entries, size_t i);

// An unpacked FMX song: the `lead` bytes, filler, the title marker 00h FFh 00h 00h, the
// titles each ended by one NUL, then `after` (the bytes that follow the last title's NUL)
// and filler up to `size` bytes in all. No marker when `titles` is empty and `marker` is
// false.
struct FmxSongLayout {
  std::vector<uint8_t> lead = {0x01, 0x02};
  size_t marker_at = 32;
  bool marker = true;
  std::vector<std::string> titles;
  std::vector<uint8_t> after = {0x80};
  size_t size = 256;
  uint8_t seed = 1;
};
std::vector<uint8_t> fmx_song(const FmxSongLayout& layout);
// A song packed for FMX: `magic` ("FMX" or "MMX") and the bit stream of the data.
std::vector<uint8_t> fmx_packed(const std::vector<uint8_t>& song, const std::string& magic = "FMX");

}  // namespace tavik::test
