// lz_unpack_stream's core: the worked examples, the group end rule, distances, round
// trips through the stream packer, and damaged input.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <string>
#include <vector>

#include "player/codecs/codec_core.h"
#include "tests/builders/lz_pack.h"
#include "tests/builders/music_data.h"
#include "tests/support/guarded.h"

namespace tavik::test {
namespace {

using Bytes = std::vector<uint8_t>;
using codec::lz_stream_unpack_bytes;

// Decodes into an output of exactly the expected size with guard bytes around it (and
// around the loaded block): every byte is stored and nothing outside is touched.
void expect_fills_exactly(const Bytes& image, uint16_t data_start, const Bytes& expected) {
  const auto length = static_cast<uint16_t>(image.size());
  GuardedOutput block(size_t{length} + codec::kSlack);
  std::fill(block.span().begin(), block.span().end(), uint8_t{0});
  std::copy(image.begin(), image.begin() + length, block.span().begin());
  GuardedOutput out(expected.size());
  const size_t n = codec::lz_stream_decode(block.span(), length, data_start, out.span());
  EXPECT_EQ(n, expected.size());
  EXPECT_TRUE(out.written(n) == expected);
  EXPECT_TRUE(out.guards_intact()) << "a write outside the output";
  EXPECT_TRUE(block.guards_intact()) << "a write outside the block";
}

TEST(CodecsStream, WorkedExamples) {
  struct Case {
    const char* what;
    Bytes image;
    Bytes expected;
  };
  const Case cases[] = {
      {"one group of eight literals; 12 + 4 > 12 ends the call",
       {0x46, 0x4D, 0x58, 0x20, 0x90, 0x88, 0x64, 0x42, 0x29, 0x18, 0x8E, 0x48},
       {0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48}},
      {"two literals, a match of n = 3 and d = 2, five literals",
       {0x46, 0x4D, 0x58, 0x20, 0x90, 0xA6, 0x00, 0x44, 0x32, 0x21, 0x14, 0x8C, 0x47},
       {0x41, 0x42, 0x41, 0x42, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47}},
      {"L < data start + 4: nothing", {0x46, 0x4D, 0x58, 0x00, 0x00, 0x00}, {}},
      {"empty", {}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lz_stream_unpack_bytes(c.image, 3), c.expected) << c.what;
    SCOPED_TRACE(c.what);
    expect_fills_exactly(c.image, 3, c.expected);
  }
}

// Distance 0 reads the ring at the write position: the byte 4096 back, or zero.
TEST(CodecsStream, DistanceZeroIsFourThousandNinetySixBack) {
  std::vector<StreamToken> tokens = {StreamToken::match(0, 3)};
  Bytes expected(3, 0);
  Bytes data = music_like(4096 - 3, 9);
  for (uint8_t b : data) tokens.push_back(StreamToken::lit(b));
  expected.insert(expected.end(), data.begin(), data.end());
  tokens.push_back(StreamToken::match(0, 16));  // copies output bytes 0..15
  expected.insert(expected.end(), expected.begin(), expected.begin() + 16);
  while (tokens.size() % 8 != 0) {
    tokens.push_back(StreamToken::lit(0x77));
    expected.push_back(0x77);
  }
  Bytes img = lz_stream_encode(tokens, Bytes{'M', 'M', 'X'});
  EXPECT_EQ(lz_stream_unpack_bytes(img, 3), expected);
  expect_fills_exactly(img, 3, expected);
}

TEST(CodecsStream, RoundTrips) {
  std::vector<Bytes> inputs;
  for (size_t n : {8u, 16u, 100u, 4096u, 4099u, 40000u, 65535u})
    inputs.push_back(music_like(n, 17 + static_cast<uint32_t>(n)));
  for (size_t n : {8u, 64u, 4096u, 58000u})
    inputs.push_back(random_bytes(n, static_cast<uint32_t>(n)));
  inputs.push_back(Bytes(65535, 0));
  inputs.push_back(Bytes{});
  for (const Bytes& in : inputs) {
    for (bool literals : {false, true}) {
      if (literals && in.size() % 8 != 0) continue;  // one literal a token: whole groups only
      Bytes img = lz_pack_stream(in, Bytes{'F', 'M', 'X'}, literals);
      if (img.size() > 0xFFFF) continue;  // literals-only 58000 bytes do not fit 64 KB
      EXPECT_TRUE(lz_stream_unpack_bytes(img, 3) == in)
          << in.size() << " bytes" << (literals ? ", literals only" : "");
      SCOPED_TRACE(std::to_string(in.size()) + " bytes" + (literals ? ", literals only" : ""));
      expect_fills_exactly(img, 3, in);
    }
  }
  // A byte count that eight-token groups cannot hold is refused by the packer.
  EXPECT_THROW(lz_pack_stream(random_bytes(13, 1)), std::invalid_argument);
}

// The stream decoder as its steps read, bit by bit through a real 4096-byte ring.
Bytes reference_stream(const Bytes& image, uint16_t data_start, size_t room) {
  const size_t length = image.size();
  Bytes in = image;
  in.resize(length + 13, 0);
  std::array<uint8_t, 4096> ring{};
  Bytes out;
  uint32_t r = 0;
  size_t bit = size_t{data_start} * 8;
  auto read = [&](int k) {
    uint32_t v = 0;
    for (int i = 0; i < k; ++i, ++bit) v = (v << 1) | ((in[bit / 8] >> (7 - bit % 8)) & 1u);
    return v;
  };
  auto put = [&](uint8_t c) {
    ring[r] = c;
    r = (r + 1) & 0xFFF;
    out.push_back(c);
    return out.size() >= room;
  };
  while (bit / 8 + 4 <= length) {
    for (int token = 0; token < 8; ++token) {
      if (read(1) == 0) {
        if (put(static_cast<uint8_t>(read(8)))) return out;
        continue;
      }
      uint32_t w = read(16);
      uint32_t s = (r - (w & 0xFFF)) & 0xFFF;
      for (uint32_t k = 0; k <= (w >> 12); ++k) {
        uint8_t c = ring[s];
        s = (s + 1) & 0xFFF;
        if (put(c)) return out;
      }
    }
  }
  return out;
}

TEST(CodecsStream, AgreesWithTheStepByStepDecoderOnAnyInput) {
  std::mt19937 rng(29);
  for (int i = 0; i < 1000; ++i) {
    Bytes image = i % 2 == 0
                      ? lz_pack_stream(music_like(8 * (1 + rng() % 400), static_cast<uint32_t>(i)))
                      : random_bytes(i % 50 == 1 ? 65535 : rng() % 600, static_cast<uint32_t>(i));
    if (i % 2 == 0) image[3 + rng() % (image.size() - 3)] ^= static_cast<uint8_t>(1 + rng() % 255);
    auto data_start = static_cast<uint16_t>(rng() % 8);
    size_t room = rng() % 4 == 0 ? 1 + rng() % 400 : 65536;
    ASSERT_EQ(lz_stream_unpack_bytes(image, data_start, room),
              reference_stream(image, data_start, room))
        << "case " << i << " of " << image.size() << " bytes";
  }
}

TEST(CodecsStream, DamagedInputAndRoom) {
  const Bytes song = music_like(30000, 4);
  Bytes img = lz_pack_stream(song);
  // Cut at any length: a prefix of whole groups comes back, then at most one group of
  // bytes made from the slack.
  for (size_t cut = 0; cut < img.size(); cut += 53) {
    Bytes part(img.begin(), img.begin() + static_cast<std::ptrdiff_t>(cut));
    Bytes out = lz_stream_unpack_bytes(part, 3);
    ASSERT_LE(out.size(), song.size() + 128);
  }
  // Room in the destination's segment bounds the output, also inside a match.
  EXPECT_EQ(lz_stream_unpack_bytes(lz_pack_stream(Bytes(800, 0x33)), 3, 101), Bytes(101, 0x33));
  // An all-match stream of 65,535 bytes would make far more than a segment holds.
  Bytes flood = {'F', 'M', 'X'};
  flood.resize(0xFFFF, 0xFF);
  EXPECT_EQ(lz_stream_unpack_bytes(flood, 3).size(), 65536u);
  std::mt19937 rng(5);
  for (int i = 0; i < 2000; ++i) {
    Bytes junk = random_bytes(i % 50 == 0 ? 65535 : rng() % 400, static_cast<uint32_t>(i));
    size_t room = 1 + rng() % 65536;
    ASSERT_LE(lz_stream_unpack_bytes(junk, static_cast<uint16_t>(rng() % 20), room).size(), room);
  }
}

}  // namespace
}  // namespace tavik::test
