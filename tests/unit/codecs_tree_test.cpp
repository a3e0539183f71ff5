// tree_decode's core: the worked examples, the all-ones bits past the end of the
// stream, the node-table limit, and round trips through the tree-code writer.
#include <gtest/gtest.h>

#include <vector>

#include "player/codecs/codec_core.h"
#include "tests/builders/lz_pack.h"
#include "tests/builders/music_data.h"

namespace tavik::test {
namespace {

using Bytes = std::vector<uint8_t>;

// A source that hands out at most `step` bytes a refill, counting what it gave.
struct Source {
  Bytes bytes;
  size_t step = 512;
  size_t given = 0;
  codec::TreeBits::Refill refill() {
    return [this](std::span<uint8_t> buf) {
      size_t n = std::min({buf.size(), step, bytes.size() - given});
      std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(given), n, buf.begin());
      given += n;
      return n;
    };
  }
};

struct Decoded {
  Bytes out;
  bool tree_ok;
  size_t used;  // bytes of the source taken as current bytes
};

// Decodes into an output of exactly `room` bytes followed by guard bytes.
Decoded decode(Source& s, uint32_t count, size_t room) {
  Bytes buf(room + 8, 0xEE);
  codec::TreeBits bits(s.refill());
  codec::TreeResult r = codec::tree_decode_core(bits, count, std::span(buf).first(room));
  for (size_t i = room; i < buf.size(); ++i) EXPECT_EQ(buf[i], 0xEE) << "guard byte " << i;
  buf.resize(r.written);
  return {buf, r.tree_ok, s.given - bits.buffered()};
}

TEST(CodecsTree, WorkedExamples) {
  struct Case {
    const char* what;
    Bytes stream;
    uint32_t count;
    Bytes expected;
    size_t used;
  };
  const Case cases[] = {
      {"node 256 with leaves 41h and 42h, data bits 0 1 1 0",
       {0x90, 0x48, 0x4C},
       4,
       {0x41, 0x42, 0x42, 0x41},
       3},
      {"a single leaf: no bits after the tree", {0x20, 0x80, 0x55}, 3, {0x41, 0x41, 0x41}, 2},
      {"count 0 still reads the tree", {0x90, 0x48, 0x4C, 0x55}, 0, {}, 3},
      {"five 0 bits, then three missing bits read as 1",
       {0x90, 0x48, 0x40},
       8,
       {0x41, 0x41, 0x41, 0x41, 0x41, 0x42, 0x42, 0x42},
       3},
  };
  for (const Case& c : cases) {
    Source s{c.stream};
    Decoded d = decode(s, c.count, 64);
    EXPECT_TRUE(d.tree_ok) << c.what;
    EXPECT_EQ(d.out, c.expected) << c.what;
    EXPECT_EQ(d.used, c.used) << c.what;
  }
}

// The end of the stream inside the tree: the right leaf's last three bits are missing
// and read as 1 (01000111b = 47h), and so is every data bit.
TEST(CodecsTree, MissingBitsInsideTheTreeReadAsOne) {
  Source s{{0x90, 0x48}};
  Decoded d = decode(s, 5, 64);
  EXPECT_TRUE(d.tree_ok);
  EXPECT_EQ(d.out, Bytes(5, 0x47));
}

// 255 internal nodes fit the tables; a 256th (only possible with repeated leaves) makes
// the decoder drop the tree and write nothing, and so does the endless run of 1 bits
// of an empty stream.
TEST(CodecsTree, NodeLimit) {
  Bytes all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<uint8_t>(i);
  Bytes data = all;
  data.insert(data.end(), all.begin(), all.begin() + 100);
  Source full{tree_pack(data)};
  Decoded ok = decode(full, static_cast<uint32_t>(data.size()), data.size());
  EXPECT_TRUE(ok.tree_ok);
  EXPECT_EQ(ok.out, data);

  // A left-leaning chain of 256 internal nodes, each with the leaf 07h on its 1 branch.
  CodeTree chain;
  chain.nodes.push_back({true, 0x07, -1, -1});
  int below = 0;
  for (int i = 0; i < 256; ++i) {
    chain.nodes.push_back({false, 0, below, 0});
    below = static_cast<int>(chain.nodes.size() - 1);
  }
  chain.root = below;
  BitWriter w;
  chain.write(w);
  w.bits(0xFFFF, 16);
  Source big{w.bytes()};
  Decoded refused = decode(big, 10, 10);
  EXPECT_FALSE(refused.tree_ok);
  EXPECT_TRUE(refused.out.empty());

  Source empty{{}};
  Decoded none = decode(empty, 1000, 1000);
  EXPECT_FALSE(none.tree_ok);
  EXPECT_TRUE(none.out.empty());
}

TEST(CodecsTree, RoundTripsAndRoom) {
  const Bytes inputs[] = {music_like(65535, 21), random_bytes(40000, 3), Bytes(5000, 0x9C),
                          Bytes{0x01, 0x02}};
  for (const Bytes& in : inputs) {
    for (size_t step : {size_t{512}, size_t{7}}) {
      Source s{tree_pack(in, 1), step};
      Decoded d = decode(s, static_cast<uint32_t>(in.size()), 65536);
      EXPECT_TRUE(d.out == in) << in.size() << " bytes, refills of " << step;
      EXPECT_EQ(d.used, s.bytes.size());
    }
  }
  // The count is bounded by the room in the destination's segment.
  Source s{tree_pack(Bytes(100, 0x10))};
  EXPECT_EQ(decode(s, 0xFFFFFFFFu, 33).out, Bytes(33, 0x10));
}

}  // namespace
}  // namespace tavik::test
