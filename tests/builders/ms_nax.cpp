/*
 * Makes songs with the opening bytes that their formats need, packs them in two LZ modes, and
 * gathers songs into an archive. A fixed head is followed by seeded song-like data, and the
 * packers inspect their own output, throwing if the opening bytes came out differently. A song for
 * the mode 2 packer should therefore begin as the matching song builder makes it.
 */
#include "tests/builders/ms_nax.h"

#include <stdexcept>

#include "tests/builders/bytes.h"
#include "tests/builders/lz_pack.h"
#include "tests/builders/music_data.h"

namespace tavik::test {

namespace {

// What the games leave in the bytes that the player does not read.
constexpr uint8_t kUnread = 0xC3;

std::vector<uint8_t> headed(std::initializer_list<uint8_t> head, size_t size, uint32_t seed) {
  // Without this test the unsigned subtraction below would wrap to a huge filler size.
  if (size < head.size()) throw std::invalid_argument("the song is shorter than its head");
  ByteWriter w;
  w.bytes(head).bytes(music_like(size - head.size(), seed));
  return w.take();
}

}  // namespace

std::vector<uint8_t> ms_plain_song(size_t size, uint32_t seed) {
  return headed({0x52, 0x4D, 0x05}, size, seed);
}

std::vector<uint8_t> ms_song_for_packing(size_t size, uint32_t seed) {
  if (size < 14) throw std::invalid_argument("a song for packing has at least 14 bytes");
  // Seven distinct bytes, then the same seven again: the eighth token is a match.
  ByteWriter w;
  const std::initializer_list<uint8_t> head = {0x52, 0x4D, 0x05, 0x11, 0x22, 0x33, 0x44};
  w.bytes(head).bytes(head).bytes(music_like(size - 14, seed));
  return w.take();
}

std::vector<uint8_t> ms_packed(std::span<const uint8_t> song) {
  LzPackOptions opt = lz_defaults(2);
  // The two zeros hold the place of the size word.
  opt.header = {0, 0, kUnread, kUnread};
  std::vector<uint8_t> img = lz_pack(2, song, opt);
  // The bytes after the flag byte are the song's first three complemented: 52h gives ADh, 4Dh
  // gives B2h and 05h gives FAh. The size test comes first so that the indexing stays in range.
  if (img.size() < 8 || img[4] != 0x01 || img[5] != 0xAD || img[6] != 0xB2 || img[7] != 0xFA)
    throw std::invalid_argument("the packed MS song does not open with 01h ADh B2h FAh");
  return img;
}

std::vector<uint8_t> nax_song(size_t size, uint32_t seed, bool alt) {
  // The cast is required, since a braced list of bytes does not accept a run-time int.
  return headed({static_cast<uint8_t>(alt ? 0x2A : 0x26), 0x00}, size, seed);
}

std::vector<uint8_t> mint_song(size_t size, uint32_t seed) {
  return headed({0x42, 0x00}, size, seed);
}

std::vector<uint8_t> data_pac_packed(std::span<const uint8_t> song) {
  LzPackOptions opt;
  opt.ring_start = 0x0FEE;
  opt.data_start = 10;
  opt.size_position = 6;
  // The ten header bytes match data_start, and the zeros at 6 and 7 are the place that
  // size_position names.
  opt.header = {'P', 'K', kUnread, kUnread, kUnread, kUnread, 0, 0, kUnread, kUnread};
  std::vector<uint8_t> img = lz_pack(3, song, opt);
  if (img.size() < 11 || img[10] != 0xFF)
    throw std::invalid_argument("the packed song's first flag byte is not FFh");
  return img;
}

std::vector<uint8_t> data_pac(const std::vector<DataPacEntry>& entries, size_t gap) {
  // The count is stored in one byte, so 256 songs would read as 0.
  if (entries.size() > 255) throw std::invalid_argument("data.pac holds at most 255 songs");
  ByteWriter w;
  w.u8(static_cast<uint8_t>(entries.size())).pad(15);
  ByteWriter area;
  // The gap is part of the data area, so offsets include it: with a gap of 8 and a first song of
  // 100 bytes, the entries hold 8 and 108.
  area.pad(gap, kUnread);
  for (const DataPacEntry& e : entries) {
    // The offset is the area's size before this song is appended, so the record must be written
    // first.
    w.fixed(e.name, 16).u32(static_cast<uint32_t>(area.size())).u32(0xDEADBEEF);
    w.u32(static_cast<uint32_t>(e.bytes.size())).u32(0xDEADBEEF);
    area.bytes(e.bytes);
  }
  w.bytes(area.data());
  return w.take();
}

std::vector<uint8_t> hmm_song(size_t size, uint32_t seed) {
  if (size < 4) throw std::invalid_argument("an HMM song has at least 4 bytes");
  ByteWriter w(music_like(size, seed));
  // Overwriting keeps the length at size; for 100 bytes the pair lands at 96 and 97.
  w.put8(size - 4, 0x01).put8(size - 3, 0xFE);
  return w.take();
}

}  // namespace tavik::test
