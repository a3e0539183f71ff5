// The prefix-code tree decoder on a host bit source.
#include "player/codecs/codec_core.h"

namespace tavik::codec {

uint8_t TreeBits::next_byte() {
  if (next_ == fill_ && !ended_) {
    next_ = 0;
    fill_ = refill_ ? std::min(refill_(chunk_), chunk_.size()) : 0;
    if (fill_ == 0) ended_ = true;
  }
  if (next_ == fill_) return 0xFF;  // the end-of-file value: all of its bits read as 1
  return chunk_[next_++];
}

namespace {

struct Tree {
  TreeBits& in;
  std::array<uint16_t, kTreeNodes> left{}, right{};
  uint16_t next_internal = 256;
  bool overflow = false;

  uint16_t byte8() {
    uint16_t v = 0;
    for (int i = 0; i < 8; ++i) v = static_cast<uint16_t>((v << 1) | in.bit());
    return v;
  }

  // Pre-order: 1 = internal node (0 branch first, then 1 branch), 0 = leaf + 8 bits.
  // The node limit bounds the recursion at 256 levels; past it the tree is dropped.
  uint16_t read_node() {
    if (overflow) return 0;
    if (in.bit() == 0) return byte8();
    if (next_internal >= kTreeNodes) {
      overflow = true;
      return 0;
    }
    uint16_t m = next_internal++;
    left[m] = read_node();
    right[m] = read_node();
    return m;
  }
};

}  // namespace

TreeResult tree_decode_core(TreeBits& in, uint32_t count, std::span<uint8_t> out) {
  Tree t{in};
  uint16_t root = t.read_node();
  if (t.overflow) return {0, false};
  size_t n = std::min<size_t>(count, out.size());
  for (size_t i = 0; i < n; ++i) {
    uint16_t node = root;
    while (node >= 256) node = in.bit() ? t.right[node] : t.left[node];
    out[i] = static_cast<uint8_t>(node);
  }
  return {n, true};
}

}  // namespace tavik::codec
