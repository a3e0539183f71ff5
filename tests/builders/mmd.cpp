/*
 * Builds song files and archives byte by byte for tests, using ByteWriter for the layout and the
 * lz_pack tokenizer and encoder for packed songs. The 13-song archive is the intricate part: song
 * starts are fixed, so each song before the last is stretched at token level until its stream ends
 * exactly where the next one begins. The same tokens are then run through a small ring decoder, so
 * the expected output includes the added bytes. The two directory archives differ in order: one
 * puts its directory before the data, the other after it.
 */
#include "tests/builders/mmd.h"

#include <array>
#include <span>
#include <stdexcept>

#include "tests/builders/bytes.h"
#include "tests/builders/lz_pack.h"
#include "tests/builders/music_data.h"

namespace tavik::test {

namespace {

constexpr size_t kTitleAt = 0x50;
constexpr size_t kPartsAt = 0x80;
// One byte less than the gap of 30h, which leaves room for the closing NUL.
constexpr size_t kTitleMax = kPartsAt - kTitleAt - 1;

// File offsets of the songs, in rising order. The difference of two neighbours is the exact length
// a stream must have, 1CCEh bytes for the first song, and the word before each offset is that
// song's mark.
constexpr std::array<uint16_t, 13> kStarts = {0x0022, 0x1CF0, 0x2642, 0x358A, 0x3EB8,
                                              0x5158, 0x5836, 0x72E5, 0x7C8B, 0x8502,
                                              0xA0FE, 0xCA6F, 0xD43D};
constexpr uint16_t kRing = 4096;

// The file image length of lz tokens in mode 7: a flag byte for every eight tokens, one
// byte per literal, two per match.
size_t encoded_length(const std::vector<LzToken>& tokens) {
  // Rounded up, as a partly filled group still has its flag byte: nine tokens need two.
  size_t n = (tokens.size() + 7) / 8;
  for (const LzToken& t : tokens) n += t.literal ? 1 : 2;
  return n;
}

// What the tokens put out, from a fresh ring written from ring_start on.
std::vector<uint8_t> ring_output(const std::vector<LzToken>& tokens, uint16_t ring_start) {
  std::array<uint8_t, kRing> ring{};
  uint16_t r = ring_start;
  std::vector<uint8_t> out;
  auto put = [&](uint8_t b) {
    ring[r] = b;
    r = static_cast<uint16_t>((r + 1) % kRing);
    out.push_back(b);
  };
  for (const LzToken& t : tokens) {
    if (t.literal) {
      put(t.byte);
      continue;
    }
    // Copies one byte at a time through put, so a match that overlaps its own output reads the
    // bytes it has just written.
    for (uint16_t i = 0; i < t.count; ++i) put(ring[(t.position + i) % kRing]);
  }
  return out;
}

// Song k's tokens filling exactly `span` bytes: the song, zero literals (some of them
// turned into matches of three bytes out of the ring, one byte longer each), and the next
// song's mark as two literals in one group, so that they are the span's last two bytes.
std::vector<LzToken> fill_span(std::vector<LzToken> tokens, size_t span, uint16_t next_mark) {
  size_t payload = 0;
  for (const LzToken& t : tokens) payload += t.literal ? 1 : 2;
  // Looks for the smallest filler count that can work. With 5 literal tokens and a span of 20, six
  // fillers give 13 tokens and 15 bytes; turning five of them into matches adds the missing 5.
  for (size_t fillers = 0;; ++fillers) {
    const size_t count = tokens.size() + fillers + 2;
    const size_t length = (count + 7) / 8 + payload + fillers + 2;
    // Comes before the subtraction below, which is unsigned and would wrap. Length grows with the
    // fillers, so this also ends the search when no count fits.
    if (length > span) throw std::logic_error("mmd_13_archive: a song does not fit its span");
    // The mark's second byte must not open a group of its own.
    if ((count - 1) % 8 == 0 || span - length > fillers) continue;
    const size_t matches = span - length;
    for (size_t i = 0; i < fillers; ++i)
      tokens.push_back(i < matches ? LzToken::match(0x000, 3) : LzToken::lit(0));
    // Low byte first. As literals they stand unpacked in the file, where they serve as the next
    // song's mark and also as this song's last output.
    tokens.push_back(LzToken::lit(static_cast<uint8_t>(next_mark)));
    tokens.push_back(LzToken::lit(static_cast<uint8_t>(next_mark >> 8)));
    if (encoded_length(tokens) != span) throw std::logic_error("mmd_13_archive: span not filled");
    return tokens;
  }
}

}  // namespace

std::vector<uint8_t> mmd_song(const MmdSongLayout& layout) {
  if (layout.title.size() > kTitleMax) throw std::invalid_argument("mmd_song: title too long");
  // The end mark overwrites the last part byte, so there must be at least one.
  if (layout.body < 1) throw std::invalid_argument("mmd_song: no part data");
  ByteWriter w;
  w.u16(static_cast<uint16_t>(kPartsAt)).u8(layout.kind).u8(0x00).u8(0x00);
  // Three nonzero bytes at 5 to 7, then the zero at 8; the loop below goes on from 9 with values
  // from 40h to 6Fh.
  w.bytes({0x10, 0x20, 0x30}).u8(0x00);
  // Header bytes up to the title: part pointers, none of them 00h or FFh.
  for (size_t i = w.size(); i < kTitleAt; ++i) w.u8(static_cast<uint8_t>(0x40 + i % 0x30));
  w.fixed(layout.title, kPartsAt - kTitleAt, 0x00);
  std::vector<uint8_t> parts = music_like(layout.body, layout.seed);
  parts.back() = layout.end_mark;
  w.bytes(parts);
  return w.take();
}

std::vector<uint8_t> mmd_song(const std::string& title, size_t body, uint32_t seed) {
  MmdSongLayout layout;
  layout.title = title;
  layout.body = body;
  layout.seed = seed;
  return mmd_song(layout);
}

std::vector<uint8_t> mmd_lz4(const std::vector<uint8_t>& song, uint16_t data_start,
                             int size_position, const std::vector<uint8_t>& header) {
  LzPackOptions opt = lz_defaults(4);  // ring 1
  opt.data_start = data_start;
  opt.size_position = size_position;
  opt.header = header;
  // Five literals fit in the first group of eight, so they stand at data_start + 1 to data_start +
  // 5 with no flag byte between them.
  const std::vector<LzToken> tokens = literal_start(lz_tokenize(4, song, opt.ring_start), song, 5);
  return lz_encode(4, tokens, opt, static_cast<uint16_t>(song.size()));
}

std::vector<uint8_t> mmd_elz0(const std::vector<uint8_t>& song) {
  // The header fills bytes 0 to 3; zero padding up to data_start supplies bytes 6 and 7 behind the
  // size word.
  return mmd_lz4(song, 8, 4, {'e', 'L', 'Z', '0'});
}

MmdArchive mmd_13_archive(const std::vector<std::vector<uint8_t>>& songs,
                          const std::map<int, uint16_t>& marks) {
  if (songs.size() != kStarts.size()) throw std::invalid_argument("mmd_13_archive: 13 songs");
  auto mark_of = [&](int k) {
    auto it = marks.find(k);
    return it != marks.end() ? it->second : uint16_t{1};
  };
  const LzPackOptions opt = lz_defaults(7);
  ByteWriter w;
  // The first mark has no song before it to carry it, so it is written directly at 20h, just
  // before the start at 22h.
  w.bytes({0x0F, 0x00, 0xCE, 0x1C}).pad_to(kStarts[0] - 2).u16(mark_of(1));
  MmdArchive a;
  for (int k = 1; k <= 13; ++k) {
    std::vector<LzToken> tokens = lz_tokenize(7, songs[k - 1], opt.ring_start);
    // The last song has no following start or mark, so it keeps its natural length.
    if (k < 13) tokens = fill_span(std::move(tokens), kStarts[k] - kStarts[k - 1], mark_of(k + 1));
    const size_t begin = w.size();
    // The size argument is unused in mode 7, which stores no size word.
    w.bytes(lz_encode(7, tokens, opt, 0));
    a.spans.emplace_back(begin, w.size());
    a.unpacked.push_back(ring_output(tokens, opt.ring_start));
  }
  a.file = w.take();
  // Reads the marks back from the finished file, to catch a stream that has shifted the ones after
  // it.
  for (int k = 1; k <= 13; ++k)
    if (get16(a.file, kStarts[k - 1] - 2u) != mark_of(k))
      throw std::logic_error("mmd_13_archive: a packing mark is not in its place");
  return a;
}

std::vector<uint8_t> dlb_archive(const std::vector<ArchiveEntry>& entries) {
  constexpr size_t kDirectory = 0x18, kEntry = 21;
  ByteWriter w;
  w.str("SND").str("dlb").pad_to(0x16).u16(static_cast<uint16_t>(entries.size()));
  // Offsets are worked out ahead of the data: with two entries the directory takes 42 bytes from
  // 18h, so the first data lies at 42h.
  uint32_t data = static_cast<uint32_t>(kDirectory + kEntry * entries.size());
  for (const ArchiveEntry& e : entries) {
    w.fixed(e.name, 13, 0x00).u32(data).u16(static_cast<uint16_t>(e.data.size())).u16(0);
    data += static_cast<uint32_t>(e.data.size());
  }
  for (const ArchiveEntry& e : entries) w.bytes(e.data);
  return w.take();
}

std::vector<uint8_t> lbx_archive(const std::vector<ArchiveEntry>& entries) {
  ByteWriter w;
  w.fixed("SND LBX ARCHIVE", 16, ' ');
  std::vector<uint32_t> offsets;
  for (const ArchiveEntry& e : entries) {
    // The data is written first, so its offset is simply the current size, 16 for the first entry.
    offsets.push_back(static_cast<uint32_t>(w.size()));
    w.bytes(e.data);
  }
  const auto directory = static_cast<uint32_t>(w.size());
  for (size_t i = 0; i < entries.size(); ++i)
    w.fixed(entries[i].name, 12, ' ')
        .u32(offsets[i])
        .u16(static_cast<uint16_t>(entries[i].data.size()))
        .u16(0);
  // The trailer comes last, so a reader can find the directory from the end of the file.
  w.u16(static_cast<uint16_t>(entries.size())).u32(directory);
  return w.take();
}

}  // namespace tavik::test
