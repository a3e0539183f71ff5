// Game files of the MMD disk archives, written from their layouts: the disk catalogue
// (disk_*.cat) with its library (disk_*.lib), the "0d" .dat archive with its XOR-coded
// index, and the DLB archive with its inverted index and data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/builders/mmd.h"

namespace tavik::test {

struct DiskEntry {
  std::string name;  // at most 11 characters, padded with spaces in the record
  std::vector<uint8_t> data;
  // Where the data lies in the library (the record stores this less 6); by default right
  // after the entry before. Zero bytes fill any gap.
  std::optional<uint32_t> at;
  // The length the record states, when not the data's.
  std::optional<uint16_t> length;
};

// "Cat1", two zero bytes, then the records (one per entry, then a record of zero bytes
// that ends them) as a mode 1 stream (ring 1). The library is "Lib0", two zero bytes and
// the entries' data.
struct DiskArchive {
  std::vector<uint8_t> cat;
  std::vector<uint8_t> lib;
};
DiskArchive disk_archive(const std::vector<DiskEntry>& entries);

// An MMD song as a library entry: the size word at 0, a mode 4 stream (ring 1) from 4
// whose first tokens are literals, so that its bytes 7 to 9 are the song's bytes 2 to 4.
std::vector<uint8_t> disk_mmd_entry(const std::vector<uint8_t>& song);

// The "0d" .dat archive: `lead`, the entries' data back to back, then the index (one
// 16-byte record per entry and one that closes the last, each a NUL-padded 12-byte name and
// the data's position) stored XOR 99h, whose last two bytes are overwritten by the index
// size + 16. Positions count from `base`, where the image is to lie in its file.
std::vector<uint8_t> dat0d_archive(const std::vector<ArchiveEntry>& entries,
                                   const std::vector<uint8_t>& lead = {}, uint32_t base = 0);

// The DLB archive: "DLB" 1Ah, eight zero bytes, the index length L, two zero bytes, one
// 16-byte record per entry (12-byte name padded with spaces, the length, two zero bytes)
// and a closing record of blanks, then the data back to back; bytes 4 to L - 1 and the
// data stored inverted.
std::vector<uint8_t> inverted_dlb_archive(const std::vector<ArchiveEntry>& entries);

// Every byte inverted.
std::vector<uint8_t> inverted(std::vector<uint8_t> bytes);

}  // namespace tavik::test
