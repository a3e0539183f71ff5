/*
 * Builds song data from a small seeded generator, packs it, and lays such songs out in an archive.
 * Data flows one way: the generator's bytes are tokenised, checked and encoded, and the result
 * keeps the unpacked bytes for comparison. The archive writer takes entries as already stored,
 * notes where each lands, and scrambles its directory only once every record is complete.
 */
#include "tests/builders/mmdr.h"

#include <stdexcept>

#include "tests/builders/bytes.h"
#include "tests/builders/lz_pack.h"

namespace tavik::test {

namespace {

constexpr uint16_t kCountBias = 0x3F75;

// The upper half is returned because the low bits of such a generator repeat after short periods.
uint32_t next(uint32_t& state) {
  state = state * 1103515245u + 12345u;
  return state >> 16;
}

}  // namespace

std::vector<uint8_t> mmdr_song_data(int version, size_t body, uint32_t seed) {
  std::vector<uint8_t> v =
      version == 11 ? std::vector<uint8_t>{0x4D, 0x31, 0x31, 0x5A, 0x28, 0x00, 0x47, 0x96}
                    : std::vector<uint8_t>{0x4D, 0x31, 0x32, 0x00, 0x63, 0x75, 0x18, 0xA4};
  uint32_t state = seed;
  // Phrases of 4 to 11 bytes, each either new or one of the last few again.
  std::vector<std::vector<uint8_t>> phrases;
  while (v.size() < 8 + body) {
    std::vector<uint8_t> phrase;
    // The empty test comes first, so the first pass draws no number for the choice and cannot take
    // a remainder by zero.
    if (!phrases.empty() && next(state) % 3 == 0) {
      phrase = phrases[next(state) % phrases.size()];
    } else {
      const size_t n = 4 + next(state) % 8;
      for (size_t i = 0; i < n; ++i)
        phrase.push_back(static_cast<uint8_t>(0x10 + next(state) % 0xE0));
      phrases.push_back(phrase);
      if (phrases.size() > 6) phrases.erase(phrases.begin());
    }
    // The last phrase is cut where needed, so the result has exactly 8 + body bytes.
    for (uint8_t b : phrase)
      if (v.size() < 8 + body) v.push_back(b);
  }
  return v;
}

namespace {

MmdrSong packed(int mode, std::vector<uint8_t> data) {
  const LzPackOptions opt = lz_defaults(mode);
  const std::vector<LzToken> tokens = lz_tokenize(mode, data, opt.ring_start);
  for (size_t i = 0; i < 8; ++i)
    if (i >= tokens.size() || !tokens[i].literal)
      throw std::logic_error("an MMDR song must begin with eight literals");
  // Braced initialisers are evaluated left to right, so the data is encoded and measured before it
  // is moved away.
  return {lz_encode(mode, tokens, opt, static_cast<uint16_t>(data.size())), std::move(data)};
}

}  // namespace

MmdrSong mmdr_song(int version, size_t body, uint32_t seed) {
  return packed(2, mmdr_song_data(version, body, seed));
}

MmdrSong mmdr_mus_entry(size_t body, uint32_t seed) {
  return packed(6, mmdr_song_data(12, body, seed));
}

MusArchive mus_archive(const std::vector<MusSong>& songs, std::optional<uint16_t> stored_count) {
  ByteWriter w;
  w.pad(13).str("MUS");
  // The bias is added only to the real count, so three songs store 3F78h, while a given
  // stored_count is written unchanged.
  w.u16(stored_count.value_or(static_cast<uint16_t>(songs.size() + kCountBias)));
  MusArchive out;
  for (const MusSong& s : songs) {
    // The position counts from the start of the file: the first song lies at 13 + 3 + 2 = 18.
    out.positions.push_back(static_cast<uint32_t>(w.size()));
    w.bytes(s.data);
  }
  ByteWriter directory;
  for (size_t i = 0; i < songs.size(); ++i) {
    directory.fixed(songs[i].base, 8, ' ').fixed(songs[i].extension, 3, ' ').u8(0);
    directory.u32(out.positions[i]).u16(static_cast<uint16_t>(songs[i].data.size())).pad(6);
  }
  std::vector<uint8_t> records = directory.take();
  scramble_in_place(records);
  w.bytes(records);
  out.file = w.take();
  return out;
}

}  // namespace tavik::test
