/*
 * Builds PMD songs and the packed files, banks and archives that hold them, as byte vectors for
 * tests. pmd_song lays out one plain song whose opening 00h 1Ah 00h is the landmark for everything
 * else. The bank builders join songs and then search the whole file, throwing std::logic_error
 * unless that landmark stands at the song starts and nowhere else. The packed forms share
 * pack_with_literal_start, which keeps a song's first bytes as literals so that they lie at fixed
 * places behind the first flag byte.
 */
#include "tests/builders/pmd.h"

#include <algorithm>
#include <array>
#include <span>
#include <stdexcept>

#include "tests/builders/bytes.h"
#include "tests/builders/lz_pack.h"
#include "tests/builders/music_data.h"

namespace tavik::test {

namespace {

// The version byte 00h, then the first part pointer 001Ah with its low byte first.
constexpr std::array<uint8_t, 3> kPlainStart = {0x00, 0x1A, 0x00};
// The first flag byte of a mode 7 stream, stored as 00h, and the three literals of kPlainStart
// after it.
constexpr std::array<uint8_t, 4> kPackedStart = {0x00, 0x00, 0x1A, 0x00};
constexpr std::array<uint8_t, 4> kMarker = {0x88, 0xEA, 0x90, 0x46};

// Twelve part pointers and T take 26 (1Ah) bytes. Offsets count from file byte 1, so the part data
// begins at file byte 27.
constexpr uint16_t kFirstPart = 0x001A;  // the first part pointer of a song with T
constexpr size_t kParts = 12;        // the part pointers before T, the last to the rhythm patterns
constexpr size_t kPlayedParts = 11;  // FM 1-6, SSG 1-3, ADPCM, rhythm
constexpr uint8_t kPartEnd = 0x80;
constexpr size_t kVoiceBytes = 52;

// Song-like bytes without 00h or 1Ah, so that no song start or packed start appears in
// them by chance.
std::vector<uint8_t> part_data(size_t size, uint32_t seed) {
  std::vector<uint8_t> v = music_like(size, seed);
  for (uint8_t& b : v) {
    if (b == 0x00) b = 0x01;
    if (b == 0x1A) b = 0x1B;
  }
  return v;
}

// Ascending order, overlapping finds included. Adding to i, not subtracting from data.size(),
// keeps data shorter than the pattern from wrapping round.
std::vector<size_t> places_of(std::span<const uint8_t> data, std::span<const uint8_t> what) {
  std::vector<size_t> at;
  for (size_t i = 0; i + what.size() <= data.size(); ++i)
    if (std::equal(what.begin(), what.end(), data.begin() + static_cast<ptrdiff_t>(i)))
      at.push_back(i);
  return at;
}

// Whether the signature stands exactly at the given places and nowhere else.
void expect_starts(std::span<const uint8_t> data, std::span<const uint8_t> signature,
                   const std::vector<size_t>& starts, const char* what) {
  // The lists are compared in order, so `starts` must ascend. A missing start throws just as an
  // extra one does.
  if (places_of(data, signature) != starts)
    throw std::logic_error(std::string(what) +
                           ": the song start bytes occur elsewhere; choose other sizes or seeds");
}

// opt.ring_start must be the ring start the decoder uses, since matches name absolute ring places.
std::vector<uint8_t> pack_with_literal_start(int mode, std::span<const uint8_t> data,
                                             const LzPackOptions& opt, size_t literals) {
  const std::vector<LzToken> tokens =
      literal_start(lz_tokenize(mode, data, opt.ring_start), data, literals);
  return lz_encode(mode, tokens, opt, static_cast<uint16_t>(data.size()));
}

LzPackOptions options(uint16_t ring, uint16_t data_start, int size_position,
                      std::vector<uint8_t> header) {
  LzPackOptions o;
  o.ring_start = ring;
  o.data_start = data_start;
  o.size_position = size_position;
  o.header = std::move(header);
  return o;
}

}  // namespace

std::vector<uint8_t> pmd_song(const PmdSongLayout& layout) {
  const bool has_table = layout.compiler >= 0x40;
  // With a body of 600, t is 26 + 600 + 4 = 630 and the table is at 682. The 4 covers the table
  // pointer, the compiler byte and the FEh mark, which lie just before T.
  const auto t = static_cast<uint16_t>(kFirstPart + layout.body + 4);  // from offset 1
  const auto table = static_cast<uint16_t>(t + kVoiceBytes);
  const size_t entries = layout.memos.size();

  ByteWriter w;
  w.u8(0x00);  // the song's version byte
  for (size_t i = 0; i < kParts; ++i)
    w.u16(static_cast<uint16_t>(kFirstPart + i * layout.body / kParts));
  w.u16(t);
  std::vector<uint8_t> parts = part_data(layout.body, layout.seed);
  for (size_t i = 0; i < kPlayedParts; ++i) {
    // The same division as in the pointer loop, so this is the byte that pointer i names. An empty
    // body makes at() throw.
    uint8_t& first = parts.at(i * layout.body / kParts);
    const bool used = (layout.used_parts >> i & 1) != 0;
    if (!used) first = kPartEnd;
    // A used part must not open with the end byte by chance, or it would look unused.
    if (used && first == kPartEnd) first = kPartEnd + 1;
  }
  w.bytes(parts);
  w.u16(has_table ? table : 0);
  w.u8(layout.compiler);
  w.u8(layout.fe_mark ? 0xFE : 0x00);
  w.bytes(part_data(kVoiceBytes, layout.seed + 101));
  if (has_table) {
    // Texts follow the pointer words and the closing zero word: three memos with the table at 682
    // put the first text at 690.
    size_t text = table + 2 * (entries + 1);
    std::vector<uint8_t> texts;
    for (const auto& memo : layout.memos) {
      if (!memo) {
        w.u16(0);
        continue;
      }
      w.u16(static_cast<uint16_t>(text + texts.size()));
      texts.insert(texts.end(), memo->begin(), memo->end());
      texts.push_back(0);
    }
    w.u16(0);
    w.bytes(texts);
  }
  std::vector<uint8_t> song = w.take();
  expect_starts(song, kPlainStart, {0}, "pmd_song");
  return song;
}

std::vector<uint8_t> pmd_song(size_t body, uint32_t seed) {
  PmdSongLayout layout;
  // Below 40h, so pmd_song writes a zero table pointer and ignores the memos.
  layout.compiler = 0x00;
  layout.body = body;
  layout.seed = seed;
  return pmd_song(layout);
}

// The PPS name is the second entry, between two empty ones; the lines begin at the fourth.
PmdMemoTable pmd_memos(const std::string& pps_file, const std::vector<std::string>& lines) {
  PmdMemoTable table = {std::string(), pps_file, std::string()};
  for (const std::string& line : lines) table.emplace_back(line);
  return table;
}

std::vector<uint8_t> pmd_bank_marker() {
  return {kMarker.begin(), kMarker.end()};
}

std::vector<uint8_t> PmdBank::song_bytes(size_t n) const {
  // Songs count from 1. For n = 0 the index wraps to a huge value and at() throws.
  const auto [begin, end] = songs.at(n - 1);
  return {file.begin() + static_cast<ptrdiff_t>(begin), file.begin() + static_cast<ptrdiff_t>(end)};
}

PmdBank pmd_plain_bank(const std::vector<std::vector<uint8_t>>& songs) {
  PmdBank bank;
  std::vector<size_t> starts;
  for (const auto& song : songs) {
    starts.push_back(bank.file.size());
    bank.file.insert(bank.file.end(), song.begin(), song.end());
    bank.songs.emplace_back(starts.back(), bank.file.size());
  }
  bank.file.insert(bank.file.end(), kMarker.begin(), kMarker.end());
  // The marker counts as part of the last song: two songs of 700 bytes get [0, 700) and [700,
  // 1404).
  if (!bank.songs.empty()) bank.songs.back().second = bank.file.size();
  expect_starts(bank.file, kPlainStart, starts, "pmd_plain_bank");
  return bank;
}

PmdBank pmd_packed_bank(const std::vector<std::vector<uint8_t>>& songs) {
  PmdBank bank;
  bank.file = {0x0F, 0x00, 0x3C, 0x0A};
  bank.file.insert(bank.file.end(), kMarker.begin(), kMarker.end());
  std::vector<size_t> starts;
  for (const auto& song : songs) {
    starts.push_back(bank.file.size());
    // Eight literals fill the whole first flag group, which gives the flag byte that kPackedStart
    // expects.
    const std::vector<uint8_t> packed = pack_with_literal_start(7, song, lz_defaults(7), 8);
    bank.file.insert(bank.file.end(), packed.begin(), packed.end());
    bank.songs.emplace_back(starts.back(), bank.file.size());
  }
  expect_starts(bank.file, kPackedStart, starts, "pmd_packed_bank");
  return bank;
}

PackedFile pmd_packed_single(const std::vector<uint8_t>& song) {
  // The four matches read ring places that nothing has written yet: 39 zero bytes.
  std::vector<LzToken> tokens = {LzToken::match(0x300, 15), LzToken::match(0x00A, 18),
                                 LzToken::match(0x400, 3), LzToken::match(0x500, 3)};
  for (uint8_t b : song) tokens.push_back(LzToken::lit(b));
  PackedFile out;
  // Must equal the sum of the match counts, 15 + 18 + 3 + 3.
  out.unpacked.assign(39, 0x00);
  out.unpacked.insert(out.unpacked.end(), song.begin(), song.end());
  out.file = lz_encode(7, tokens, lz_defaults(7), static_cast<uint16_t>(out.unpacked.size()));
  return out;
}

std::vector<uint8_t> pmd_elz0(const std::vector<uint8_t>& song) {
  // The flag byte is at 8, so the song's first three bytes are the literals at 9 to 11.
  return pack_with_literal_start(4, song, options(0x0001, 8, 4, {'e', 'L', 'Z', '0'}), 3);
}

std::vector<uint8_t> pmd_lz1a(const std::vector<uint8_t>& song) {
  return pack_with_literal_start(3, song, options(0x0FEE, 7, 3, {'L', 'Z', 0x1A}), 3);
}

std::vector<uint8_t> pmd_ffe5ff(const std::vector<uint8_t>& song, bool disk_library) {
  if (disk_library) return pack_with_literal_start(4, song, options(0x0001, 4, 0, {}), 3);
  // Mode 2 stores literals complemented, so the opening 00h 1Ah 00h lies at 5 to 7 as FFh E5h FFh.
  return pack_with_literal_start(2, song, options(0x0FEE, 4, 0, {}), 3);
}

std::vector<uint8_t> pps_samples(size_t size, uint32_t seed) {
  std::vector<uint8_t> v = {'T', 0x00};
  // The guard stops the unsigned subtraction wrapping for sizes under 2; the resize below then
  // cuts the two-byte head.
  const std::vector<uint8_t> rest = music_like(size > 2 ? size - 2 : 0, seed);
  v.insert(v.end(), rest.begin(), rest.end());
  v.resize(size);
  return v;
}

std::vector<uint8_t> pps_packed(const std::vector<uint8_t>& samples) {
  return pack_with_literal_start(3, samples, options(0x0FEE, 7, 3, {'P', 'P', 'S'}), 2);
}

ItourFiles itour_archive(const std::vector<ItourEntry>& entries) {
  ItourFiles files;
  files.fsp = {0xEE, 0xEE, 0xEE, 0xEE};
  ByteWriter idf;
  for (const ItourEntry& e : entries) {
    idf.fixed(e.name, 8, ' ')
        .fixed(e.extension, 3, ' ')
        .u32(static_cast<uint32_t>(files.fsp.size()));
    files.fsp.insert(files.fsp.end(), e.data.begin(), e.data.end());
  }
  // A blank closing record holds the end of the data, so each entry's length is the next record's
  // offset less its own.
  idf.fixed("", 8, ' ').fixed("", 3, ' ').u32(static_cast<uint32_t>(files.fsp.size()));
  files.idf = idf.take();
  return files;
}

}  // namespace tavik::test
