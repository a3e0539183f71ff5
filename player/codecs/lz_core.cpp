// The LZSS cores and the descrambler on host spans.
//
// The 4096-byte ring is not kept as such. Every byte produced is written to the ring at
// the write position, so the ring byte at position s is the output byte d places back,
// where d = (r - s) mod 4096 (d = 0 meaning 4096 back), or zero when the output is not
// that long yet. A match from ring position s is therefore a copy from d bytes back in
// the output, made byte by byte so that an overlapping match repeats what it has just
// written. The output span holds the whole output of the call, so that copy is exact.
#include <algorithm>
#include <cstring>

#include "player/codecs/codec_core.h"
#include "player/codecs/codecs.h"

namespace tavik::codec {

namespace {

// The modes of lz_unpack, one row each: number, load by transfer, descramble, data
// complement, flag byte as used, match layout, ends on input, ends on count, reads T.
// clang-format off
constexpr LzMode kModes[] = {
    {1, false, false, false, FlagForm::kAsStored,     MatchLayout::kA, true,  false, true},
    {2, true,  false, true,  FlagForm::kReversed,     MatchLayout::kA, false, true,  true},
    {3, true,  false, false, FlagForm::kAsStored,     MatchLayout::kB, false, true,  true},
    {4, true,  false, false, FlagForm::kAsStored,     MatchLayout::kA, false, true,  true},
    {5, true,  false, true,  FlagForm::kReversed,     MatchLayout::kB, false, true,  true},
    {6, true,  true,  true,  FlagForm::kReversed,     MatchLayout::kA, false, true,  true},
    {7, true,  false, false, FlagForm::kComplemented, MatchLayout::kB, true,  true,  false},
};
// clang-format on

constexpr std::array<uint8_t, 256> make_reversed() {
  std::array<uint8_t, 256> t{};
  for (unsigned v = 0; v < 256; ++v) {
    unsigned r = 0;
    for (int b = 0; b < 8; ++b)
      if (v & (1u << b)) r |= 0x80u >> b;
    t[v] = static_cast<uint8_t>(r);
  }
  return t;
}
constexpr std::array<uint8_t, 256> kReversed = make_reversed();

// Copies n bytes from `distance` back in the output (1..4096), byte by byte forward;
// bytes before the start of the output are the ring's initial zeros.
inline void copy_back(uint8_t* out, size_t o, size_t distance, size_t n) {
  if (o >= distance) {
    const uint8_t* src = out + (o - distance);
    uint8_t* dst = out + o;
    if (distance >= n) {
      std::memcpy(dst, src, n);
    } else {
      for (size_t k = 0; k < n; ++k) dst[k] = src[k];
    }
    return;
  }
  for (size_t k = 0; k < n; ++k) {
    size_t at = o + k;
    out[at] = at >= distance ? out[at - distance] : 0;
  }
}

// Room the fast copy may write past the match: it moves fixed-size chunks and leaves
// bytes past the match's end that later output overwrites.
constexpr size_t kOverCopy = 32;

// copy_back for a match (at most 18 bytes) wholly inside the output written so far, with
// kOverCopy bytes of room after dst. Each chunk reads only bytes already final: a chunk
// is never longer than the distance.
inline void copy_fast(uint8_t* dst, size_t distance, size_t n) {
  const uint8_t* src = dst - distance;
  if (distance >= 16) {
    std::memcpy(dst, src, 16);
    if (n > 16) std::memcpy(dst + 16, src + 16, 16);
  } else if (distance >= 8) {
    std::memcpy(dst, src, 8);
    std::memcpy(dst + 8, src + 8, 8);
    std::memcpy(dst + 16, src + 16, 8);
  } else if (distance == 1) {
    std::memset(dst, *src, 24);
  } else {
    for (size_t k = 0; k < n; ++k) dst[k] = src[k];
  }
}

inline size_t ring_distance(uint32_t write_pos, uint32_t source_pos) {
  uint32_t d = (write_pos - source_pos) & kRingMask;
  return d == 0 ? kRingSize : d;
}

template <FlagForm kFlag>
inline uint32_t flag_bits(uint8_t stored) {
  uint32_t f = stored;
  if constexpr (kFlag == FlagForm::kReversed) f = kReversed[f];
  if constexpr (kFlag == FlagForm::kComplemented) f ^= 0xFFu;
  return f;
}

template <MatchLayout kLayout>
inline void match_fields(uint32_t b0, uint32_t b1, uint32_t& source, uint32_t& n) {
  if constexpr (kLayout == MatchLayout::kA) {
    source = b1 * 16 + (b0 >> 4);
    n = (b0 & 0x0Fu) + 3;
  } else {
    source = b0 + (b1 & 0xF0u) * 16;
    n = (b1 & 0x0Fu) + 3;
  }
}

// One flag byte and its eight tokens read at most 17 bytes and store at most 8 * 18.
constexpr size_t kGroupIn = 17;
constexpr size_t kGroupOut = 8 * 18;

// `cap` is where the end test on the output count (or the segment's end) stops the
// call; `out_size` (>= cap) is the host output buffer, which the fast path may over-copy
// into.
template <MatchLayout kLayout, FlagForm kFlag, bool kEndsOnInput>
size_t decode(const uint8_t* in, size_t in_size, size_t data_length, uint32_t ring_start, size_t p,
              size_t cap, uint8_t* out, size_t out_size) {
  size_t o = 0;
  if (cap == 0) return 0;
  for (;;) {
    // A whole group far from every limit: no end test can fire inside it.
    if (p + kGroupIn <= in_size && o + kGroupOut <= cap && o + kGroupOut + kOverCopy <= out_size &&
        (!kEndsOnInput || p + kGroupIn < data_length)) {
      uint32_t f = flag_bits<kFlag>(in[p++]);
      for (int i = 0; i < 8; ++i, f >>= 1) {
        if (f & 1u) {
          out[o++] = in[p++];
          continue;
        }
        uint32_t source, n;
        match_fields<kLayout>(in[p], in[p + 1], source, n);
        p += 2;
        size_t d = ring_distance((ring_start + o) & kRingMask, source & kRingMask);
        if (o >= d) {
          copy_fast(out + o, d, n);
        } else {
          copy_back(out, o, d, n);
        }
        o += n;
      }
      continue;
    }

    // Near a limit: every token checked.
    if (p >= in_size) return o;  // damaged: the stream runs past the loaded block
    uint32_t f = flag_bits<kFlag>(in[p++]);
    for (f |= 0x100u; f != 1; f >>= 1) {
      if (f & 1u) {
        if (p >= in_size) return o;
        out[o++] = in[p++];
        if (o >= cap) return o;
        if (kEndsOnInput && p >= data_length) return o;
        continue;
      }
      if (p + 1 >= in_size) return o;
      uint32_t source, n;
      match_fields<kLayout>(in[p], in[p + 1], source, n);
      p += 2;
      // The end test after the match's first byte ends an exhausted input there.
      bool last = kEndsOnInput && p >= data_length;
      if (last) n = 1;
      size_t take = std::min<size_t>(n, cap - o);
      copy_back(out, o, ring_distance((ring_start + o) & kRingMask, source & kRingMask), take);
      o += take;
      if (o >= cap || last) return o;
    }
  }
}

using DecodeFn = size_t (*)(const uint8_t*, size_t, size_t, uint32_t, size_t, size_t, uint8_t*,
                            size_t);

template <MatchLayout kLayout, FlagForm kFlag>
DecodeFn pick_end(bool ends_on_input) {
  return ends_on_input ? &decode<kLayout, kFlag, true> : &decode<kLayout, kFlag, false>;
}

template <MatchLayout kLayout>
DecodeFn pick_flag(FlagForm flag, bool ends_on_input) {
  switch (flag) {
    case FlagForm::kAsStored:
      return pick_end<kLayout, FlagForm::kAsStored>(ends_on_input);
    case FlagForm::kReversed:
      return pick_end<kLayout, FlagForm::kReversed>(ends_on_input);
    case FlagForm::kComplemented:
      break;
  }
  return pick_end<kLayout, FlagForm::kComplemented>(ends_on_input);
}

DecodeFn pick(const LzMode& m) {
  return m.layout == MatchLayout::kA ? pick_flag<MatchLayout::kA>(m.flag, m.ends_on_input)
                                     : pick_flag<MatchLayout::kB>(m.flag, m.ends_on_input);
}

}  // namespace

void descramble(std::span<uint8_t> bytes, uint16_t length) {
  size_t cycles = (size_t{length} + 12) / 13;
  size_t n = std::min(cycles * 13, bytes.size());
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(bytes[i] + kDescrambleKey[i % 13]);
}

const LzMode* lz_mode(int mode) {
  for (const LzMode& m : kModes)
    if (m.number == mode) return &m;
  return nullptr;
}

uint16_t lz_prepare(const LzMode& m, std::span<uint8_t> block, uint16_t data_length,
                    uint16_t size_position) {
  if (m.descramble) descramble(block, data_length);
  if (!m.reads_size) return 0xFFFF;
  auto at = [&](size_t i) -> uint16_t { return i < block.size() ? block[i] : 0; };
  return static_cast<uint16_t>(at(size_position) | (at(size_t{size_position} + 1) << 8));
}

size_t lz_decode(const LzMode& m, std::span<uint8_t> block, uint16_t data_length,
                 uint16_t ring_start, uint16_t data_start, uint16_t t, std::span<uint8_t> out) {
  if (m.complement_data) {
    // L bytes from data_start: the last data_start of them lie in the slack (or, for a
    // large data_start, beyond the block, where there is nothing to change).
    size_t lo = std::min<size_t>(data_start, block.size());
    size_t hi = std::min<size_t>(size_t{data_start} + data_length, block.size());
    size_t i = lo;
    for (; i + 8 <= hi; i += 8) {
      uint64_t w;
      std::memcpy(&w, block.data() + i, 8);
      w = ~w;
      std::memcpy(block.data() + i, &w, 8);
    }
    for (; i < hi; ++i) block[i] ^= 0xFFu;
  }
  size_t cap = out.size();
  if (m.ends_on_count) cap = std::min<size_t>(cap, std::max<uint16_t>(t, 1));
  return pick(m)(block.data(), block.size(), data_length, ring_start & kRingMask, data_start, cap,
                 out.data(), out.size());
}

size_t lz_stream_decode(std::span<const uint8_t> block, uint16_t data_length, uint16_t data_start,
                        std::span<uint8_t> out) {
  // A group is 9 to 17 bytes. Its bits are read through a 64-bit window, so the group
  // is read from a copy with eight spare bytes unless the block has them in place.
  constexpr size_t kGroupMax = 17;
  constexpr size_t kWindow = kGroupMax + 8;
  std::array<uint8_t, kWindow> local{};
  const size_t cap = out.size();
  uint8_t* const o0 = out.data();
  size_t o = 0;
  size_t q = data_start;
  while (q + 4 <= data_length) {
    // With the 13 bytes of slack a group starting at q <= L - 4 ends within the block;
    // a block without its slack stops here instead of being read past.
    if (q + kGroupMax > block.size()) break;
    const uint8_t* g = block.data() + q;
    if (q + kWindow > block.size()) {
      local.fill(0);
      std::memcpy(local.data(), g, kGroupMax);
      g = local.data();
    }
    size_t bp = 0;  // bit position within the group
    // The next 17 bits: a flag and a literal byte, or a flag and a match word.
    auto peek17 = [&]() -> uint32_t {
      uint64_t w;
      std::memcpy(&w, g + (bp >> 3), 8);
      w = __builtin_bswap64(w) << (bp & 7);
      return static_cast<uint32_t>(w >> (64 - 17));
    };
    const bool fast = o + 8 * 16 + kOverCopy <= cap;
    for (int token = 0; token < 8; ++token) {
      if (!fast && o >= cap) return o;
      uint32_t v = peek17();
      if ((v & 0x10000u) == 0) {
        o0[o++] = static_cast<uint8_t>(v >> 8);
        bp += 9;
        continue;
      }
      bp += 17;
      size_t n = ((v >> 12) & 0x0Fu) + 1;
      uint32_t d = v & kRingMask;
      size_t distance = d == 0 ? kRingSize : d;
      if (fast && o >= distance) {
        copy_fast(o0 + o, distance, n);
        o += n;
        continue;
      }
      size_t take = std::min(n, cap - o);
      copy_back(o0, o, distance, take);
      o += take;
    }
    q += bp / 8;  // a group is always a whole number of bytes
  }
  return o;
}

std::vector<uint8_t> lz_unpack_bytes(int mode, std::span<const uint8_t> image, uint16_t ring_start,
                                     uint16_t data_start, uint16_t size_position, size_t room) {
  const LzMode* m = lz_mode(mode);
  if (m == nullptr) return {};
  auto length = static_cast<uint16_t>(image.size());
  std::vector<uint8_t> block(image.begin(), image.begin() + length);
  block.resize(size_t{length} + kSlack, 0);
  uint16_t t = lz_prepare(*m, block, length, size_position);
  std::vector<uint8_t> out(std::min(room, kSegmentRoom));
  out.resize(lz_decode(*m, block, length, ring_start, data_start, t, out));
  return out;
}

std::vector<uint8_t> lz_stream_unpack_bytes(std::span<const uint8_t> image, uint16_t data_start,
                                            size_t room) {
  auto length = static_cast<uint16_t>(image.size());
  std::vector<uint8_t> block(image.begin(), image.begin() + length);
  block.resize(size_t{length} + kSlack, 0);
  std::vector<uint8_t> out(std::min(room, kSegmentRoom));
  out.resize(lz_stream_decode(block, length, data_start, out));
  return out;
}

}  // namespace tavik::codec
