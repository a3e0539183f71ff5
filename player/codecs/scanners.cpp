// The scanners of song banks without a directory: the bank marker count, and the split
// of a bank into songs by their start signature.
#include <algorithm>
#include <array>
#include <vector>

#include "player/codecs/codecs.h"
#include "player/core/allocation.h"
#include "player/core/file_reads.h"
#include "player/core/messages.h"
#include "player/core/song_range.h"

namespace tavik {

namespace {

constexpr std::array<uint8_t, 4> kBankMarker = {0x88, 0xEA, 0x90, 0x46};
// Entry 0 unused, 1..46 song starts, then the end of the last song.
constexpr size_t kSongTable = 48;
constexpr size_t kMaxSongs = kSongTable - 2;

// The file's first data_length bytes (at most the 65,535 that one read moves) through a
// far work block, which is released again.
std::vector<uint8_t> load_from_start(Player& p) {
  FarPtr block = far_alloc_or_die(p, p.st.data_length);
  uint16_t got = read_file_at_counted(p, p.st.file_handle, 0, p.st.data_length, block);
  size_t n = std::min<size_t>(got, static_cast<uint16_t>(p.st.data_length));
  std::vector<uint8_t> bytes = p.machine().mem.read_vector(block, static_cast<uint32_t>(n));
  // Bytes the read did not deliver are the block's zero fill.
  bytes.resize(std::min<size_t>(p.st.data_length, 0xFFFF), 0);
  far_release(p, block);
  return bytes;
}

// Positions 0 .. size - 4 (none when the data is shorter than four bytes).
template <typename Fn>
void each_position(size_t size, Fn fn) {
  for (size_t at = 0; at + 4 <= size; ++at) fn(at);
}

}  // namespace

uint16_t count_marker(Player& p) {
  if (p.st.data_length >= 0x10000) return 0;
  std::vector<uint8_t> bytes = load_from_start(p);
  uint16_t count = 0;
  each_position(bytes.size(), [&](size_t at) {
    if (std::equal(kBankMarker.begin(), kBankMarker.end(), bytes.begin() + at)) ++count;
  });
  return count;
}

void split_by_signature(Player& p, std::span<const uint8_t> signature, uint16_t n) {
  std::vector<uint8_t> bytes = load_from_start(p);
  std::array<uint32_t, kSongTable> table{};
  size_t k = 0;
  bool has_next = false;  // a 47th start, where the 46th song ends
  const size_t sig = std::min<size_t>(signature.size(), 4);
  each_position(bytes.size(), [&](size_t at) {
    if (sig == 0 || has_next) return;
    if (!std::equal(signature.begin(), signature.begin() + sig, bytes.begin() + at)) return;
    if (k < kMaxSongs) {
      table[++k] = static_cast<uint32_t>(at);
    } else {
      table[k + 1] = static_cast<uint32_t>(at);
      has_next = true;
    }
  });

  say(p, Msg::kArchive);
  check_song_range(p, n, 1, static_cast<uint16_t>(k));
  if (!has_next) table[k + 1] = p.st.data_length;
  p.st.data_offset = table[n];
  p.st.data_length = table[n + 1] - table[n];
}

}  // namespace tavik
