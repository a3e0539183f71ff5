/*
 * Lays out plain songs and four kinds of song archive, each with its directory ahead of the data.
 * Because the directory comes first, song positions are worked out from the entry count and the
 * sizes of the earlier songs before any data is written. The data must then be appended in the
 * same entry order, without extra bytes, or the stored positions no longer hold. The start
 * functions repeat the same arithmetic, so callers can find a song in the finished file.
 */
#include "tests/builders/music_archives.h"

#include <stdexcept>

#include "tests/builders/bytes.h"
#include "tests/builders/play5_fmx.h"

namespace tavik::test {

std::vector<uint8_t> music60_song(size_t size, uint8_t seed) {
  return tune_with_head({0x00, 0xC2}, size, seed);
}

std::vector<uint8_t> bgmdrv_song(size_t size, uint8_t seed) {
  return tune_with_head({0x01, 0xFF, 0x38, 0x00}, size, seed);
}

// --- With -----------------------------------------------------------------------------

namespace {

// The position of the word that holds the index's length, not a length itself.
constexpr size_t kWithIndexSize = 0x1F4;
// Four bytes further on, after the length word and a zero word.
constexpr size_t kWithIndex = 0x1F8;
constexpr size_t kWithEntryBytes = 24;

size_t with_index_bytes(const WithLayout& l) {
  // The closing entry counts too: two songs make an index of 72 bytes, so their data starts at
  // 1F8h + 48h = 240h.
  return kWithEntryBytes * (l.entries.size() + 1);
}

}  // namespace

uint32_t with_data_start(const WithLayout& l, size_t i) {
  return data_start_of(l.entries, i, kWithIndex + with_index_bytes(l));
}

std::vector<uint8_t> with_archive(const WithLayout& l) {
  // The unchained index: the entries, then one more that is never offered.
  ByteWriter index;
  // Offsets in this index count from the first song, not from the start of the file as
  // with_data_start does.
  uint32_t offset = 0;
  for (const auto& e : l.entries) {
    index.fixed(e.name, 16).u32(offset).u16(static_cast<uint16_t>(e.data.size())).u16(0);
    offset += static_cast<uint32_t>(e.data.size());
  }
  index.fixed("ZZEND", 16).u32(offset).u16(0).u16(0);
  const std::vector<uint8_t>& plain = index.data();

  std::vector<uint8_t> stored(plain.size());
  // The closing entry keeps the index from being empty, so byte 0 exists. Its plain value is not
  // used here.
  stored[0] = l.first_stored;
  // Each byte depends on the stored byte before it, so the loop must run forwards: after 5Ah, a
  // plain 41h is stored as 1Bh.
  for (size_t i = 1; i < plain.size(); ++i)
    stored[i] = static_cast<uint8_t>(stored[i - 1] ^ plain[i]);

  ByteWriter w;
  // The tag overwrites part of the blank fill, so the index stays at its fixed place whatever
  // tag_at is, as long as the tag ends before 1F4h.
  w.pad(kWithIndexSize, 0x20).put_str(l.tag_at, "With");
  w.u16(static_cast<uint16_t>(stored.size())).u16(0).bytes(stored);
  for (const auto& e : l.entries) w.bytes(e.data);
  return w.take();
}

// --- disk -----------------------------------------------------------------------------

namespace {

constexpr size_t kDiskDirectory = 2;
// Name 13, length 2 and position 4; with two songs the data starts at 2 + 38 = 40.
constexpr size_t kDiskEntryBytes = 19;

}  // namespace

uint32_t disk_data_start(const std::vector<MusicArchiveEntry>& entries, size_t i) {
  return data_start_of(entries, i, kDiskDirectory + kDiskEntryBytes * entries.size());
}

std::vector<uint8_t> disk_archive(const std::vector<MusicArchiveEntry>& entries) {
  if (entries.empty() || entries.size() > 255)
    throw std::invalid_argument("a disk archive holds 1 to 255 songs");
  ByteWriter w;
  w.u16(static_cast<uint16_t>(entries.size()));
  for (size_t i = 0; i < entries.size(); ++i)
    w.fixed(entries[i].name, 13)
        .u16(static_cast<uint16_t>(entries[i].data.size()))
        .u32(disk_data_start(entries, i));
  for (const auto& e : entries) w.bytes(e.data);
  return w.take();
}

// --- offset table ---------------------------------------------------------------------

std::vector<uint8_t> offset_table_archive(const std::vector<std::vector<uint8_t>>& songs) {
  // The table has room for 128 words, so this limit leaves at least one zero word after the last
  // offset.
  if (songs.size() > 127) throw std::invalid_argument("an offset table holds at most 127 songs");
  ByteWriter w;
  w.pad(0x100);
  size_t at = 0x100;
  for (size_t k = 0; k < songs.size(); ++k) {
    // Offsets count from the start of the file and keep only 16 bits: if the first song has 50h
    // bytes, the words are 100h and 150h.
    w.put16(2 * k, static_cast<uint16_t>(at));
    at += songs[k].size();
  }
  for (const auto& s : songs) w.bytes(s);
  return w.take();
}

// --- .flk -----------------------------------------------------------------------------

namespace {

constexpr size_t kFlkData = 0x200;
constexpr size_t kFlkEntryBytes = 16;

// Rounds up to a multiple of 16: 17 gives 32, while 16 and 0 stay as they are.
size_t padded16(size_t n) {
  return (n + 15) / 16 * 16;
}

}  // namespace

uint32_t flk_data_start(const std::vector<MusicArchiveEntry>& entries, size_t i) {
  size_t at = kFlkData;
  for (size_t k = 0; k < i; ++k) at += padded16(entries[k].data.size());
  return static_cast<uint32_t>(at);
}

std::vector<uint8_t> flk_archive(const std::vector<MusicArchiveEntry>& entries) {
  if (entries.size() > 32) throw std::invalid_argument("a .flk archive holds at most 32 songs");
  ByteWriter w;
  w.pad(kFlkData);
  for (size_t i = 0; i < entries.size(); ++i) {
    const size_t at = kFlkEntryBytes * i;
    // The division is exact because every start is padded: after a first song of 20 bytes the next
    // starts at 220h and is stored as 2.
    w.put16(at, static_cast<uint16_t>((flk_data_start(entries, i) - kFlkData) / 16));
    w.put16(at + 2, 0x5A5A);  // not read
    std::vector<uint8_t> name(12, 0);
    // Longer names are cut, and a name of 12 bytes or more leaves no NUL in the field.
    for (size_t k = 0; k < entries[i].name.size() && k < 12; ++k)
      name[k] = static_cast<uint8_t>(entries[i].name[k]);
    w.put(at + 4, name);
  }
  for (size_t i = 0; i < entries.size(); ++i) {
    w.bytes(entries[i].data);
    // Padding up to the next start keeps the data in step with the directory; the last song has no
    // next start and stays unpadded.
    if (i + 1 < entries.size()) w.pad_to(flk_data_start(entries, i + 1));
  }
  return w.take();
}

}  // namespace tavik::test
