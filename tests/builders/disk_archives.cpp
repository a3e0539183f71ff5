/*
 * Each archive is assembled in memory from a list of entries, with positions taken from the size
 * of the output written so far. The disk pair grows the library and its records side by side and
 * packs the records last. The other two write the index plain first and then code it, since its
 * fields can only be filled in before the bytes are changed.
 */
#include "tests/builders/disk_archives.h"

#include <stdexcept>

#include "tests/builders/bytes.h"
#include "tests/builders/lz_pack.h"

namespace tavik::test {

namespace {

constexpr uint32_t kPlaceBias = 6;
constexpr size_t kCatalogRecord = 22;

}  // namespace

DiskArchive disk_archive(const std::vector<DiskEntry>& entries) {
  ByteWriter lib;
  lib.str("Lib0").pad(2);
  ByteWriter records;
  for (const DiskEntry& e : entries) {
    // The library already holds 6 bytes, so a first entry of 10 bytes lies at 6 and is recorded as
    // 0, the next at 16 as 10. Data is only appended, so explicit places must ascend without
    // overlap.
    const uint32_t at = e.at.value_or(static_cast<uint32_t>(lib.size()));
    if (at < lib.size() || at < kPlaceBias)
      throw std::invalid_argument("disk_archive: place taken");
    lib.pad_to(at).bytes(e.data);
    records.fixed(e.name, 11, ' ')
        .pad(3)
        .u16(e.length.value_or(static_cast<uint16_t>(e.data.size())))
        .pad(2)
        .u32(at - kPlaceBias);
  }
  records.pad(kCatalogRecord);

  LzPackOptions opt = lz_defaults(1);  // ring 1, data from 6
  opt.size_position = -1;
  opt.header = {'C', 'a', 't', '1', 0x00, 0x00};
  DiskArchive a;
  a.cat = lz_pack(1, records.data(), opt);
  a.lib = lib.take();
  return a;
}

std::vector<uint8_t> disk_mmd_entry(const std::vector<uint8_t>& song) {
  return mmd_lz4(song, 4, 0);
}

std::vector<uint8_t> dat0d_archive(const std::vector<ArchiveEntry>& entries,
                                   const std::vector<uint8_t>& lead, uint32_t base) {
  ByteWriter w;
  w.bytes(lead);
  ByteWriter index;
  for (const ArchiveEntry& e : entries) {
    // The position is taken before the data is appended and so counts the lead: with 4 lead bytes
    // and base 100h, the first entry is at 104h.
    index.fixed(e.name, 12, 0x00).u32(base + static_cast<uint32_t>(w.size()));
    w.bytes(e.data);
  }
  index.pad(12).u32(base + static_cast<uint32_t>(w.size()));
  std::vector<uint8_t> coded = index.take();
  for (uint8_t& b : coded) b = static_cast<uint8_t>(b ^ 0x99);
  // The size goes in after the XOR pass and so stays uncoded. Two entries make 48 index bytes,
  // stored as 40h 00h over the end of the closing position.
  const auto stored = static_cast<uint16_t>(coded.size() + 16);
  coded[coded.size() - 2] = static_cast<uint8_t>(stored);
  coded[coded.size() - 1] = static_cast<uint8_t>(stored >> 8);
  w.bytes(coded);
  return w.take();
}

std::vector<uint8_t> inverted_dlb_archive(const std::vector<ArchiveEntry>& entries) {
  // The 16-byte head and the closing record account for the 2: two entries give 64.
  const auto index_bytes = static_cast<uint16_t>(16 * (entries.size() + 2));
  ByteWriter w;
  w.bytes({0x44, 0x4C, 0x42, 0x1A}).pad(8).u16(index_bytes).pad(2);
  for (const ArchiveEntry& e : entries)
    w.fixed(e.name, 12, ' ').u16(static_cast<uint16_t>(e.data.size())).pad(2);
  w.fixed("", 12, ' ').pad(4);
  std::vector<uint8_t> file = w.take();
  // Only the index is in `file` yet, so this pass spares the four tag bytes and cannot invert the
  // data twice.
  for (size_t i = 4; i < file.size(); ++i) file[i] = static_cast<uint8_t>(~file[i]);
  for (const ArchiveEntry& e : entries) {
    const std::vector<uint8_t> data = inverted(e.data);
    file.insert(file.end(), data.begin(), data.end());
  }
  return file;
}

std::vector<uint8_t> inverted(std::vector<uint8_t> bytes) {
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(~b);
  return bytes;
}

}  // namespace tavik::test
