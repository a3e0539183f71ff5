/*
 * Builds songs with fixed openings, a song whose first word points to its tag, and an archive with
 * a scrambled directory. The scramble is found by search: each wanted byte is compared with what
 * the descramble makes of the possible stored bytes. Archive records are therefore completed in
 * plain form first, then scrambled in one run with a key that changes from byte to byte.
 */
#include "tests/builders/play6.h"

#include <stdexcept>

#include "tests/builders/bytes.h"

namespace tavik::test {

namespace {

uint8_t descrambled_byte(uint8_t b, uint8_t k0, uint8_t k1) {
  // The range tests avoid shifts by a negative count. With k0 = 1 the sum is a rotation to the
  // right, so every byte can be reached; with k0 = 2 it is at most 7Fh, so half the values cannot.
  const unsigned t = k0 <= 8 ? ((b & 1u) << (8 - k0)) & 0xFFu : 0u;
  const unsigned down = k0 < 8 ? unsigned{b} >> k0 : 0u;
  return static_cast<uint8_t>(((down + t) & 0xFFu) ^ k1);
}

}  // namespace

std::vector<uint8_t> song_filler(size_t size, uint32_t seed) {
  std::vector<uint8_t> v;
  v.reserve(size);
  uint32_t state = seed * 2654435761u + 1;
  while (v.size() < size) {
    state = state * 1103515245u + 12345u;
    const auto b = static_cast<uint8_t>(state >> 16);
    // Rejected values are skipped and the generator steps on, so the result still has exactly size
    // bytes.
    if (b >= 0x20 && b != 0x7F && b < 0xFD) v.push_back(b);
  }
  return v;
}

std::vector<uint8_t> fplay_song(size_t body, uint32_t seed) {
  return ByteWriter().bytes({0x1B, 0x40}).bytes(song_filler(body, seed)).take();
}

std::vector<uint8_t> mbmus_song(size_t body, uint32_t seed) {
  return ByteWriter().bytes({0xFF, 0xCE}).bytes(song_filler(body, seed)).take();
}

std::vector<uint8_t> play6_song(const Play6SongLayout& layout) {
  ByteWriter w;
  w.u16(layout.tag_at);
  // The pointer word takes the first two bytes, so by default 62 bytes of filler bring the tag to
  // 40h and the comment to 44h.
  w.bytes(song_filler(layout.tag_at > 2 ? layout.tag_at - 2u : 0u, layout.seed + 7));
  w.put_str(layout.tag_at, layout.tag);
  w.put(layout.tag_at + layout.tag.size(), layout.comment);
  w.bytes(song_filler(layout.body, layout.seed));
  return w.take();
}

std::vector<uint8_t> yuno_scrambled(std::span<const uint8_t> plain, uint8_t k0, uint8_t k1) {
  std::vector<uint8_t> out;
  for (uint8_t want : plain) {
    int found = -1;
    // The lowest match wins. With k0 = 1 and k1 = 5Ah, a wanted 41h is stored as 36h: 36h >> 1 is
    // 1Bh, and 1Bh XOR 5Ah is 41h.
    for (int b = 0; b < 256 && found < 0; ++b)
      if (descrambled_byte(static_cast<uint8_t>(b), k0, k1) == want) found = b;
    if (found < 0) throw std::invalid_argument("no stored byte gives this one with this key");
    out.push_back(static_cast<uint8_t>(found));
    // The key wraps from FFh to 00h and runs on across record boundaries.
    k1 = static_cast<uint8_t>(k1 + 1);
  }
  return out;
}

YunoArchive yuno_archive(const YunoLayout& layout) {
  YunoArchive out;
  ByteWriter records;
  uint32_t position = 0;
  for (const YunoSong& s : layout.songs) {
    out.positions.push_back(position);
    records.fixed(s.name, 14).u32(position).u16(static_cast<uint16_t>(s.data.size()));
    position += static_cast<uint32_t>(s.data.size());
  }
  ByteWriter w;
  // A given count changes only this word, not the number of records.
  w.u16(layout.count.value_or(static_cast<uint16_t>(layout.songs.size())))
      .u8(layout.k0)
      .u8(layout.k1);
  w.bytes(yuno_scrambled(records.data(), layout.k0, layout.k1));
  // Taken before any data is added: 4 + 20 bytes for each song, so 44 for two.
  out.data_area = static_cast<uint32_t>(w.size());
  for (const YunoSong& s : layout.songs) w.bytes(s.data);
  out.file = w.take();
  return out;
}

}  // namespace tavik::test
