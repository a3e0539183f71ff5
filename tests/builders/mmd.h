// Game files for MMD.COM, written from their layouts: plain songs (with or without a title),
// the packed "eLZ0" song, the fixed 13-song archive of mode 7 songs, and the dlb and lbx
// archives whose entries go to MMD.COM or PMD.COM.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace tavik::test {

struct MmdSongLayout {
  // Byte 2: any value but 00h; "J" (4Ah) marks a song whose title is not shown.
  uint8_t kind = 0x01;
  // The NUL-terminated text at 50h (at most 47 bytes); empty leaves byte 50h 00h.
  std::string title;
  uint8_t end_mark = 0xF7;  // the last byte: F7h or FEh
  size_t body = 600;        // bytes of part data from 80h, the end mark included
  uint32_t seed = 1;
};

// A song as the driver keeps it: the part data offset 0080h in bytes 0-1, the kind at 2,
// 00h at 3 and 4 (and at 8), header bytes, the title at 50h, the part data, the end mark.
std::vector<uint8_t> mmd_song(const MmdSongLayout& layout);
std::vector<uint8_t> mmd_song(const std::string& title = "", size_t body = 600, uint32_t seed = 1);

// A song as a mode 4 stream (ring 1) from data_start with its size word at size_position
// and `header` before it; the song's first five bytes are literals, so they stand in the
// file right after the first flag byte.
std::vector<uint8_t> mmd_lz4(const std::vector<uint8_t>& song, uint16_t data_start,
                             int size_position, const std::vector<uint8_t>& header = {});

// "eLZ0", the size word at 4, two zero bytes, then a mode 4 stream (ring 1) from 8 whose
// first tokens are literals, so that bytes 0Bh to 0Dh are the song's bytes 2 to 4.
std::vector<uint8_t> mmd_elz0(const std::vector<uint8_t>& song);

// The fixed 13-song archive: 0Fh 00h CEh 1Ch, song k (a mode 7 stream, ring FEEh) at the
// k-th fixed start, its packing mark in the word just before it (1 unless `marks` says
// otherwise). Every song but the last fills its span up to the next start with zero
// bytes, and the next song's mark is decoded as its last two bytes: `unpacked[k - 1]` is
// what song k unpacks to, `spans[k - 1]` its [begin, end) in the file.
struct MmdArchive {
  std::vector<uint8_t> file;
  std::vector<std::vector<uint8_t>> unpacked;
  std::vector<std::pair<size_t, size_t>> spans;
};
MmdArchive mmd_13_archive(const std::vector<std::vector<uint8_t>>& songs,
                          const std::map<int, uint16_t>& marks = {});

struct ArchiveEntry {
  std::string name;
  std::vector<uint8_t> data;
};

// dlb: "SND" and "dlb" at 0-5, the count at 16h, 21-byte entries from 18h (NUL-padded
// 13-byte name, offset, length, two zero bytes), then the data back to back.
std::vector<uint8_t> dlb_archive(const std::vector<ArchiveEntry>& entries);

// lbx: a 16-byte lead, the data back to back, the directory of 20-byte entries (12-byte
// name padded with spaces, offset, length, two zero bytes), then the count and the
// directory's offset in the last six bytes.
std::vector<uint8_t> lbx_archive(const std::vector<ArchiveEntry>& entries);

}  // namespace tavik::test
