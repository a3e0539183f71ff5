/*
 * The song builders wrap the caller's bytes in one of the packed forms, and the archive builders
 * then place finished songs without looking inside them. Bytes the player ignores are set to one
 * marker value rather than zero. Both archive builders also report where songs landed, so a test
 * need not work the layout out again.
 */
#include "tests/builders/fmp3.h"

#include <stdexcept>

#include "tests/builders/bytes.h"
#include "tests/builders/lz_pack.h"
#include "tests/builders/music_data.h"

namespace tavik::test {

namespace {

// What the games leave in the bytes that the player does not read.
constexpr uint8_t kUnread = 0xA5;

}  // namespace

std::vector<uint8_t> fmp3_plain_song(size_t size, uint32_t seed) {
  // Checked first because `size - 4` would wrap for a smaller size.
  if (size < 4) throw std::invalid_argument("a plain FMP3 song has at least its 4 head bytes");
  ByteWriter w;
  w.bytes({0x02, 0x2E, 0x2E, 0x2E}).bytes(music_like(size - 4, seed));
  return w.take();
}

std::vector<uint8_t> fmp3_slz1(std::span<const uint8_t> song) {
  LzPackOptions opt = lz_defaults(3);
  opt.header = {'S', 'L', 'Z', '1', 0, 0, kUnread, kUnread};
  return lz_pack(3, song, opt);
}

std::vector<uint8_t> fmp3_lz5(std::span<const uint8_t> song) {
  LzPackOptions opt = lz_defaults(5);
  opt.header = {0, 0, kUnread, kUnread};
  return lz_pack(5, song, opt);
}

std::vector<uint8_t> fmp3_tree(std::span<const uint8_t> song, std::optional<uint32_t> size_override,
                               int pad) {
  ByteWriter w;
  // An override changes only the stated size; the tree and coded bytes still cover the whole song.
  w.u8(kUnread).u32(size_override.value_or(static_cast<uint32_t>(song.size())));
  w.bytes(tree_pack(song, pad));
  return w.take();
}

std::vector<uint8_t> bgm_archive(const std::array<std::vector<uint8_t>, 4>& packed,
                                 std::array<uint32_t, 4>* starts) {
  ByteWriter w;
  w.pad(8);
  for (size_t k = 0; k < packed.size(); ++k) {
    // The song's paragraph is the first one at least four bytes after what came before.
    const size_t start = (w.size() + 4 + 15) / 16 * 16;
    // After the 8-byte table the first paragraph is at 16, so the song begins at 12. If it has 100
    // bytes it ends at 112, and the next paragraph is 128 with its song at 124.
    w.pad_to(start - 4, kUnread);
    w.bytes(packed[k]);
    // The table gets 1 and 8 for those two, while `starts` gets 16 and 128, four bytes past where
    // each song begins.
    w.put16(2 * k, static_cast<uint16_t>(start / 16));
    if (starts != nullptr) (*starts)[k] = static_cast<uint32_t>(start);
  }
  return w.take();
}

AllbgmPair allbgm_pair(const std::vector<AllbgmSong>& songs, size_t lead) {
  constexpr size_t kRecords = 118;
  // Stopping at 117 leaves at least one record that holds the end of the data, so the last song's
  // length can be found by subtraction.
  if (songs.size() > kRecords - 1) throw std::invalid_argument("allbgm holds 117 songs");
  AllbgmPair pair;
  ByteWriter data;
  data.pad(lead, kUnread);
  ByteWriter index;
  // With a lead of 16, songs of 100 and 50 bytes are recorded at 16 and 116, and the remaining 116
  // records all hold 166.
  for (const AllbgmSong& s : songs) {
    pair.positions.push_back(static_cast<uint32_t>(data.size()));
    index.fixed(s.name, 16).u32(static_cast<uint32_t>(data.size()));
    data.bytes(s.bytes);
  }
  while (index.size() < kRecords * 20) index.fixed("", 16).u32(static_cast<uint32_t>(data.size()));
  pair.index = index.take();
  pair.data = data.take();
  return pair;
}

}  // namespace tavik::test
