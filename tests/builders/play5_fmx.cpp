/*
 * Makes filler-bodied songs, two archives with differently stored directories, and songs with a
 * title block that can also be packed. The archive builders ask their start functions for each
 * position while writing the directory, then append the data in the same order. The filler is
 * seeded, so equal arguments give equal files.
 */
#include "tests/builders/play5_fmx.h"

#include <algorithm>
#include <stdexcept>

#include "tests/builders/bytes.h"
#include "tests/builders/lz_pack.h"

namespace tavik::test {

std::vector<uint8_t> tune_filler(size_t size, uint8_t seed) {
  // The odd multiplier spreads the seed over 32 bits and keeps different seeds apart.
  return nibble_filler(size, 0x2545F491u ^ (uint32_t{seed} * 0x9E3779B9u), 0xA0);
}

std::vector<uint8_t> tune_with_head(std::vector<uint8_t> head, size_t size, uint8_t seed) {
  // The buffer is at least as long as the head, so the copy fits; a size of 1 with a two-byte head
  // gives two bytes.
  std::vector<uint8_t> out = tune_filler(std::max(size, head.size()), seed);
  std::copy(head.begin(), head.end(), out.begin());
  return out;
}

std::vector<uint8_t> play5_song(size_t size, uint8_t seed) {
  return tune_with_head({0x06, 0x00}, size, seed);
}

// --- KAKY -----------------------------------------------------------------------------

namespace {

constexpr size_t kKakyDirectory = 16;
constexpr size_t kKakyRecord = 20;

size_t kaky_records(const std::vector<KakyEntry>& entries, bool end_record) {
  // The end record moves all the data by 20 bytes: two songs start at 76 with it and at 56
  // without. Callers must pass the same flag to kaky_archive and kaky_data_start.
  return entries.size() + (end_record ? 1 : 0);
}

}  // namespace

uint8_t kaky_encode(uint8_t decoded) {
  // The cast drops what the left shift pushes above bit 7: 01h becomes 80h, which the XOR turns
  // into 2Ah, and a NUL becomes AAh.
  const auto rotated = static_cast<uint8_t>((decoded >> 1) | (decoded << 7));
  return static_cast<uint8_t>(rotated ^ 0xAA);
}

uint32_t kaky_data_start(const std::vector<KakyEntry>& entries, size_t i, bool end_record) {
  return data_start_of(entries, i,
                       kKakyDirectory + kKakyRecord * kaky_records(entries, end_record));
}

std::vector<uint8_t> kaky_archive(const std::vector<KakyEntry>& entries, bool end_record) {
  ByteWriter w;
  w.str("KAKY").pad_to(kKakyDirectory);
  for (size_t i = 0; i < entries.size(); ++i) {
    // The record is built plain in its own writer, so that its multi-byte fields are in place
    // before each byte is encoded.
    ByteWriter r;
    r.fixed(entries[i].name, 14)
        .u32(kaky_data_start(entries, i, end_record))
        .u16(static_cast<uint16_t>(entries[i].data.size()));
    for (uint8_t b : r.data()) w.u8(kaky_encode(b));
  }
  // A record whose byte 13 is stored as something other than AAh: the count stops there.
  if (end_record) w.pad(kKakyRecord, 0x11);
  for (const auto& e : entries) w.bytes(e.data);
  return w.take();
}

// --- SGS.D ----------------------------------------------------------------------------

namespace {

constexpr size_t kSgsDirectory = 16;
// Name 24, length 2, an unread word and position 4; three songs start at 16 + 96 = 112.
constexpr size_t kSgsRecord = 32;

}  // namespace

uint32_t sgs_data_start(const std::vector<SgsEntry>& entries, size_t i) {
  return data_start_of(entries, i, kSgsDirectory + kSgsRecord * entries.size());
}

std::vector<uint8_t> sgs_archive(const std::vector<SgsEntry>& entries) {
  ByteWriter w;
  w.str("SGS.D").pad_to(12).u16(static_cast<uint16_t>(entries.size())).pad_to(kSgsDirectory);
  for (size_t i = 0; i < entries.size(); ++i) {
    w.fixed(entries[i].name, 24)
        .u16(static_cast<uint16_t>(entries[i].data.size()))
        .u16(0xA5A5)  // not read
        .u32(sgs_data_start(entries, i));
  }
  for (const auto& e : entries) w.bytes(e.data);
  return w.take();
}

// --- FMX songs ------------------------------------------------------------------------

std::vector<uint8_t> fmx_song(const FmxSongLayout& l) {
  ByteWriter w;
  w.bytes(l.lead);
  // A lead that reaches marker_at or beyond gets no filler, and the marker then follows it
  // directly.
  w.bytes(tune_filler(l.marker_at > l.lead.size() ? l.marker_at - l.lead.size() : 0, l.seed));
  if (l.marker) w.bytes({0x00, 0xFF, 0x00, 0x00});
  for (const auto& t : l.titles) w.cstr(t);
  w.bytes(l.after);
  // The size is a minimum, since longer content is not cut. The next seed makes this filler differ
  // from the first, and 255 wraps to 0.
  if (w.size() < l.size) w.bytes(tune_filler(l.size - w.size(), static_cast<uint8_t>(l.seed + 1)));
  return w.take();
}

std::vector<uint8_t> fmx_packed(const std::vector<uint8_t>& song, const std::string& magic) {
  const std::vector<uint8_t> header(magic.begin(), magic.end());
  return lz_pack_stream(song, header);
}

}  // namespace tavik::test
