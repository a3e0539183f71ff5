/*
 * Songs are laid out front to back from printable filler, and the two archive builders put a table
 * of lengths before the data. Neither archive stores positions, so table and data must follow the
 * same order. short_music_bin_songs() yields lists that music_bin() accepts, provided the count is
 * 24 or 35.
 */
#include "tests/builders/fmp.h"

#include <stdexcept>

#include "tests/builders/bytes.h"
#include "tests/builders/music_data.h"

namespace tavik::test {

std::vector<uint8_t> fmp_filler(size_t size, uint32_t seed) {
  std::vector<uint8_t> v = random_bytes(size, seed);
  // The remainder runs from 0 to 78, so the result ends at 7Eh; FFh, for example, becomes 42h.
  for (uint8_t& b : v) b = static_cast<uint8_t>(0x30 + b % 0x4F);  // "0" to "~"
  return v;
}

std::vector<uint8_t> fmp_song(const FmpSongLayout& layout) {
  ByteWriter w;
  w.u16(layout.header_at);
  // The default header position of 20h gives 30 filler bytes after the word. The test stops the
  // subtraction from wrapping; for a position below 2 the tag still lands at 2.
  w.bytes(fmp_filler(layout.header_at > 2 ? layout.header_at - 2u : 0, layout.seed));
  w.str(layout.extend ? "FMCi" : "FMC ");
  w.bytes(layout.comment);
  w.bytes(fmp_filler(layout.body, layout.seed + 1));
  // Padding only lengthens: a short song has 2 + 4 + 1 + 10 = 17 bytes of its own, and a smaller
  // `pad_to` changes nothing.
  if (w.size() < layout.pad_to) w.bytes(fmp_filler(layout.pad_to - w.size(), layout.seed + 2));
  return w.take();
}

std::vector<uint8_t> short_fmp_song(uint32_t seed, size_t pad_to) {
  FmpSongLayout layout;
  layout.header_at = 2;
  layout.comment = {0x00};
  layout.body = 10;
  layout.seed = seed;
  layout.pad_to = pad_to;
  return fmp_song(layout);
}

std::vector<std::vector<uint8_t>> short_music_bin_songs(size_t count) {
  std::vector<std::vector<uint8_t>> songs;
  // Any count but 24 gets the first size of the 35-song variant.
  const size_t first = count == 24 ? kMusicBin24First : kMusicBin35First;
  for (size_t i = 0; i < count; ++i)
    songs.push_back(short_fmp_song(static_cast<uint32_t>(i + 1), i == 0 ? first : 40 + 7 * i));
  return songs;
}

std::vector<uint8_t> fmp_comment(const std::vector<std::string>& lines) {
  std::vector<uint8_t> v;
  for (const std::string& line : lines) {
    v.insert(v.end(), line.begin(), line.end());
    v.push_back(0x0D);
  }
  v.push_back(0x00);
  return v;
}

std::vector<uint8_t> music_bin(const std::vector<std::vector<uint8_t>>& songs) {
  const size_t first = songs.size() == 24   ? kMusicBin24First
                       : songs.size() == 35 ? kMusicBin35First
                                            : 0;
  // An empty list leaves `first` at 0, and that test comes before songs[0] is touched.
  if (first == 0 || songs[0].size() != first)
    throw std::invalid_argument("music.bin holds 24 songs (the first 3488 bytes) or 35 (4355)");
  ByteWriter w;
  w.u16(static_cast<uint16_t>(songs.size()));
  for (const auto& s : songs) w.u16(static_cast<uint16_t>(s.size()));
  for (const auto& s : songs) w.bytes(s);
  return w.take();
}

std::vector<uint8_t> lib_archive(const std::vector<LibEntry>& entries) {
  ByteWriter w;
  w.pad(4).str("LIB").pad(3).u16(static_cast<uint16_t>(entries.size())).pad_to(16);
  for (const LibEntry& e : entries) w.fixed(e.name, 12).u32(static_cast<uint32_t>(e.data.size()));
  // This blank record moves the data to 16 × N + 32, which is 64 for two entries.
  w.pad(16);
  for (const LibEntry& e : entries) w.bytes(e.data);
  return w.take();
}

}  // namespace tavik::test
