// lz_unpack's cores in all seven modes and the descrambler, on host spans: the worked
// examples, round trips through the test packer, and damaged input.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <string>
#include <vector>

#include "player/codecs/codec_core.h"
#include "player/codecs/codecs.h"
#include "tests/builders/bytes.h"
#include "tests/builders/lz_pack.h"
#include "tests/builders/music_data.h"
#include "tests/support/guarded.h"

namespace tavik::test {
namespace {

using Bytes = std::vector<uint8_t>;
using codec::lz_unpack_bytes;

// Decodes into an output of exactly the expected size, with guard bytes around it and
// around the loaded block (which the complement and the descrambler change in place):
// every byte of the output is stored, and nothing outside the two spans is touched.
void expect_fills_exactly(int mode, const Bytes& image, uint16_t ring_start, uint16_t data_start,
                          uint16_t size_position, const Bytes& expected) {
  const codec::LzMode* m = codec::lz_mode(mode);
  ASSERT_NE(m, nullptr);
  const auto length = static_cast<uint16_t>(image.size());
  GuardedOutput block(size_t{length} + codec::kSlack);
  std::fill(block.span().begin(), block.span().end(), uint8_t{0});
  std::copy(image.begin(), image.begin() + length, block.span().begin());
  const uint16_t t = codec::lz_prepare(*m, block.span(), length, size_position);
  GuardedOutput out(expected.size());
  const size_t n =
      codec::lz_decode(*m, block.span(), length, ring_start, data_start, t, out.span());
  EXPECT_EQ(n, expected.size()) << "mode " << mode;
  EXPECT_TRUE(out.written(n) == expected) << "mode " << mode;
  EXPECT_TRUE(out.guards_intact()) << "mode " << mode << ": a write outside the output";
  EXPECT_TRUE(block.guards_intact()) << "mode " << mode << ": a write outside the block";
}

struct Example {
  const char* what;
  int mode;
  uint16_t ring_start, data_start, size_position;
  Bytes image;
  Bytes expected;
};

TEST(CodecsLz, WorkedExamples) {
  const Bytes abababa = {0x41, 0x42, 0x41, 0x42, 0x41, 0x42};
  const Example cases[] = {
      {"mode 3: literals, then a match cut at T",
       3,
       0x0FEE,
       4,
       0,
       {0x06, 0, 0, 0, 0x03, 0x41, 0x42, 0xEE, 0xF1},
       abababa},
      {"mode 2: complemented, flag reversed, layout A",
       2,
       0x0FEE,
       4,
       0,
       {0x06, 0, 0, 0, 0x3F, 0xBE, 0xBD, 0x1E, 0x01},
       abababa},
      {"mode 5: complemented, flag reversed, layout B",
       5,
       0x0FEE,
       4,
       0,
       {0x06, 0, 0, 0, 0x3F, 0xBE, 0xBD, 0x11, 0x0E},
       abababa},
      {"mode 4: layout A", 4, 0x0FEE, 4, 0, {0x06, 0, 0, 0, 0x03, 0x41, 0x42, 0xE1, 0xFE}, abababa},
      {"mode 7: input exhausted after the final match's first byte",
       7,
       0x0FEE,
       0,
       0,
       {0xFC, 0x41, 0x42, 0xEE, 0xF1},
       {0x41, 0x42, 0x41}},
      {"mode 1: input exhausted after the final match's first byte",
       1,
       0x0FEE,
       0,
       0,
       {0x03, 0x41, 0x42, 0xE1, 0xFE},
       {0x41, 0x42, 0x41}},
      {"a first match copies the fresh ring's zeros",
       3,
       0x0FEE,
       4,
       0,
       {0x06, 0, 0, 0, 0x02, 0x00, 0x12, 0x58},
       {0, 0, 0, 0, 0, 0x58}},
      // T = 10 but the stream ends after two literals: the complement covers L bytes
      // from data_start, so exactly data_start slack bytes read as FFh, then zeros
      // (the next flag byte 00h makes matches of the ring's zeros).
      {"mode 2 running on into its slack",
       2,
       0x0FEE,
       4,
       0,
       {0x0A, 0, 0, 0, 0x00, 0xBE, 0xBD},
       {0x41, 0x42, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}},
      {"mode 2 with T = 0 and no stream: one byte from the complemented slack",
       2,
       0x0FEE,
       4,
       0,
       {0, 0, 0, 0},
       {0xFF}},
      {"mode 3 with T = 0 and no stream: one byte, a match of the ring's zeros",
       3,
       0x0FEE,
       8,
       4,
       {0, 0, 0, 0, 0, 0, 0, 0},
       {0x00}},
  };
  for (const Example& c : cases) {
    EXPECT_EQ(lz_unpack_bytes(c.mode, c.image, c.ring_start, c.data_start, c.size_position),
              c.expected)
        << c.what;
    SCOPED_TRACE(c.what);
    expect_fills_exactly(c.mode, c.image, c.ring_start, c.data_start, c.size_position, c.expected);
  }
}

TEST(CodecsLz, SizeZeroStoresOneByteInModes2To6) {
  const Bytes data = {0x11, 0x22, 0x33, 0x44, 0x55};
  for (int mode = 2; mode <= 6; ++mode) {
    LzPackOptions o = lz_defaults(mode);
    o.size_override = 0;
    Bytes img = lz_pack(mode, data, o);
    EXPECT_EQ(lz_unpack_bytes(mode, img, o.ring_start, o.data_start, o.size_position), Bytes{0x11})
        << "mode " << mode;
    expect_fills_exactly(mode, img, o.ring_start, o.data_start, o.size_position, Bytes{0x11});
  }
}

// Absolute ring positions: a match that runs across the ring's end, and the same
// stream read from another ring start.
TEST(CodecsLz, MatchesAddressTheRingAbsolutely) {
  std::vector<LzToken> tokens;
  Bytes expected;
  for (int i = 0; i < 20; ++i) {
    tokens.push_back(LzToken::lit(static_cast<uint8_t>('a' + i)));
    expected.push_back(static_cast<uint8_t>('a' + i));
  }
  // From ring start FEEh the twenty literals fill FEEh..FFFh and 000h..001h.
  tokens.push_back(LzToken::match(0x0FFE, 4));
  for (char c : std::string("qrst")) expected.push_back(static_cast<uint8_t>(c));
  for (int mode : {3, 4}) {
    LzPackOptions o = lz_defaults(mode);
    o.ring_start = 0x0FEE;
    Bytes img = lz_encode(mode, tokens, o, static_cast<uint16_t>(expected.size()));
    EXPECT_EQ(lz_unpack_bytes(mode, img, 0x0FEE, o.data_start, o.size_position), expected)
        << "mode " << mode;
    expect_fills_exactly(mode, img, 0x0FEE, o.data_start, o.size_position, expected);
    // From ring start 1 the literals fill 001h..014h: FFEh..000h were never written,
    // and 001h holds the first literal.
    Bytes from_one(expected.begin(), expected.end() - 4);
    from_one.insert(from_one.end(), {0, 0, 0, 'a'});
    EXPECT_EQ(lz_unpack_bytes(mode, img, 1, o.data_start, o.size_position), from_one)
        << "mode " << mode;
  }
}

struct RoundTripCase {
  const char* kind;
  Bytes data;
};

std::vector<RoundTripCase> round_trip_inputs() {
  std::vector<RoundTripCase> v;
  for (size_t n : {1u, 2u, 3u, 17u, 18u, 19u, 4095u, 4096u, 4097u, 30000u, 65535u})
    v.push_back({"music-like", music_like(n, static_cast<uint32_t>(n))});
  // Random data packs to 9/8 of its size, and a packed image holds at most 65,535 bytes.
  for (size_t n : {1u, 7u, 18u, 5000u, 58000u})
    v.push_back({"random", random_bytes(n, static_cast<uint32_t>(n))});
  v.push_back({"zeros", Bytes(65535, 0)});
  Bytes runs;
  for (int i = 0; i < 4000; ++i)
    runs.insert(runs.end(), static_cast<size_t>(1 + i % 23), static_cast<uint8_t>(i));
  v.push_back({"runs", runs});
  return v;
}

TEST(CodecsLz, RoundTripEveryMode) {
  const auto inputs = round_trip_inputs();
  for (int mode = 1; mode <= 7; ++mode) {
    for (uint16_t ring_start : {uint16_t{0x0FEE}, uint16_t{1}}) {
      LzPackOptions o = lz_defaults(mode);
      o.ring_start = ring_start;
      for (const auto& in : inputs) {
        Bytes img = lz_pack(mode, in.data, o);
        ASSERT_LE(img.size(), 0xFFFFu) << in.kind << " " << in.data.size();
        Bytes out = lz_unpack_bytes(mode, img, o.ring_start, o.data_start, o.size_position);
        EXPECT_TRUE(out == in.data) << "mode " << mode << " ring " << ring_start << " " << in.kind
                                    << " of " << in.data.size() << " bytes: got " << out.size();
        SCOPED_TRACE(std::string(in.kind) + " of " + std::to_string(in.data.size()));
        expect_fills_exactly(mode, img, o.ring_start, o.data_start, o.size_position, in.data);
      }
    }
  }
}

TEST(CodecsLz, LiteralsOnlyAndOtherParameterSets) {
  const Bytes data = music_like(3000, 7);
  struct Set {
    int mode;
    uint16_t ring_start, data_start;
    int size_position;
  };
  // The parameter sets the games use beside the defaults.
  const Set sets[] = {{3, 0x0FEE, 10, 6}, {3, 0x0FEE, 7, 3}, {4, 1, 4, 0}};
  for (const Set& s : sets) {
    for (bool literals : {false, true}) {
      LzPackOptions o;
      o.ring_start = s.ring_start;
      o.data_start = s.data_start;
      o.size_position = s.size_position;
      o.header = {0xAB};
      o.literals_only = literals;
      Bytes img = lz_pack(s.mode, data, o);
      if (s.size_position > 0) {
        EXPECT_EQ(img[0], 0xAB);
      }
      EXPECT_EQ(lz_unpack_bytes(s.mode, img, s.ring_start, s.data_start,
                                static_cast<uint16_t>(s.size_position)),
                data)
          << "mode " << s.mode << " data " << s.data_start << (literals ? " literals" : "");
      expect_fills_exactly(s.mode, img, s.ring_start, s.data_start,
                           static_cast<uint16_t>(s.size_position), data);
    }
  }
}

// Mode 7 ends at 65,535 bytes however much the stream holds; mode 1 has no count and
// stops at the end of the destination's segment.
TEST(CodecsLz, OutputLimits) {
  std::vector<LzToken> tokens(8 * 600, LzToken::match(0x0FEE, 18));
  tokens.push_back(LzToken::lit(0x99));
  LzPackOptions o7 = lz_defaults(7);
  Bytes img7 = lz_encode(7, tokens, o7, 0);
  EXPECT_EQ(lz_unpack_bytes(7, img7, 0x0FEE, 0, 0).size(), 65535u);
  LzPackOptions o1 = lz_defaults(1);
  Bytes img1 = lz_encode(1, tokens, o1, 0);
  EXPECT_EQ(lz_unpack_bytes(1, img1, 1, o1.data_start, 0).size(), 65536u);
  // Less room in the segment: the output stops there, in the middle of a match too.
  for (int mode = 1; mode <= 7; ++mode) {
    LzPackOptions o = lz_defaults(mode);
    Bytes img = lz_pack(mode, Bytes(200, 0x5A), o);
    EXPECT_EQ(lz_unpack_bytes(mode, img, o.ring_start, o.data_start, o.size_position, 37),
              Bytes(37, 0x5A))
        << "mode " << mode;
  }
}

// Damaged input never reads outside the loaded block (the core reads a block of exactly
// L + 13 bytes, so a sanitizer build catches any overrun) and always ends.
TEST(CodecsLz, TruncatedAndHostileInputEnds) {
  const Bytes song = music_like(20000, 3);
  for (int mode = 1; mode <= 7; ++mode) {
    LzPackOptions o = lz_defaults(mode);
    Bytes img = lz_pack(mode, song, o);
    for (size_t cut = 0; cut < img.size(); cut += 97) {
      Bytes part(img.begin(), img.begin() + static_cast<std::ptrdiff_t>(cut));
      Bytes out = lz_unpack_bytes(mode, part, o.ring_start, o.data_start, o.size_position);
      ASSERT_LE(out.size(), mode == 1 ? 65536u : 65535u);
    }
  }
  // A count-ended mode whose size asks for far more than the stream holds stops once
  // the slack is used up.
  Bytes img = {0xFF, 0xFF, 0, 0, 0x01, 0x41};
  EXPECT_LT(lz_unpack_bytes(3, img, 0x0FEE, 4, 0).size(), 60u);

  std::mt19937 rng(11);
  for (int i = 0; i < 3000; ++i) {
    int mode = 1 + static_cast<int>(rng() % 7);
    size_t n = i % 100 == 0 ? 65535 : rng() % 300;
    Bytes junk = random_bytes(n, static_cast<uint32_t>(i));
    auto data_start = static_cast<uint16_t>(rng() % 40);
    auto size_position = static_cast<uint16_t>(rng() % 40);
    auto ring_start = static_cast<uint16_t>(rng());
    size_t room = 1 + rng() % 65536;
    Bytes out = lz_unpack_bytes(mode, junk, ring_start, data_start, size_position, room);
    ASSERT_LE(out.size(), room);
  }
}

// The decoder as its steps read, byte by byte through a real 4096-byte ring: the
// yardstick for the core's fast paths. It stops where the core does when the stream
// needs bytes past the block or the output reaches the room.
Bytes reference_unpack(int mode, const Bytes& image, uint16_t ring_start, uint16_t data_start,
                       uint16_t size_position, size_t room) {
  const size_t length = image.size();
  Bytes in = image;
  in.resize(length + 13, 0);
  if (mode == 6) {
    for (size_t done = 0; done < length; done += 13)
      for (size_t k = 0; k < 13 && done + k < in.size(); ++k)
        in[done + k] = static_cast<uint8_t>(in[done + k] + kDescrambleKey[k]);
  }
  auto byte_at = [&](size_t i) -> uint16_t { return i < in.size() ? in[i] : 0; };
  uint16_t t = mode == 7 ? 0xFFFF
                         : static_cast<uint16_t>(byte_at(size_position) |
                                                 (byte_at(size_t{size_position} + 1) << 8));
  const bool inverted = mode == 2 || mode == 5 || mode == 6;
  if (inverted)
    for (size_t i = data_start; i < size_t{data_start} + length && i < in.size(); ++i)
      in[i] = static_cast<uint8_t>(~in[i]);
  const bool layout_b = mode == 3 || mode == 5 || mode == 7;
  std::array<uint8_t, 4096> ring{};
  Bytes out;
  size_t p = data_start;
  uint32_t r = ring_start & 0xFFF;
  auto put = [&](uint8_t c) {  // true when the call ends
    ring[r] = c;
    r = (r + 1) & 0xFFF;
    out.push_back(c);
    if (out.size() >= room) return true;
    if ((mode == 1 || mode == 7) && p >= length) return true;
    return mode != 1 && out.size() >= t;
  };
  for (;;) {
    if (p >= in.size()) return out;
    uint8_t f = in[p++];
    if (mode == 7) f = static_cast<uint8_t>(~f);
    if (inverted) {
      uint8_t rev = 0;
      for (int b = 0; b < 8; ++b)
        if (f & (1 << b)) rev = static_cast<uint8_t>(rev | (0x80 >> b));
      f = rev;
    }
    for (int i = 0; i < 8; ++i) {
      if (f & (1 << i)) {
        if (p >= in.size()) return out;
        if (put(in[p++])) return out;
        continue;
      }
      if (p + 1 >= in.size()) return out;
      uint32_t b0 = in[p], b1 = in[p + 1];
      p += 2;
      uint32_t s = layout_b ? b0 + (b1 & 0xF0) * 16 : b1 * 16 + (b0 >> 4);
      uint32_t n = (layout_b ? b1 & 0x0F : b0 & 0x0F) + 3;
      for (uint32_t k = 0; k < n; ++k) {
        uint8_t c = ring[s & 0xFFF];
        s = (s + 1) & 0xFFF;
        if (put(c)) return out;
      }
    }
  }
}

TEST(CodecsLz, AgreesWithTheStepByStepDecoderOnAnyInput) {
  std::mt19937 rng(23);
  for (int i = 0; i < 1500; ++i) {
    int mode = 1 + i % 7;
    Bytes image = i % 3 == 0
                      ? lz_pack(mode, music_like(rng() % 3000, static_cast<uint32_t>(i)))
                      : random_bytes(i % 50 == 0 ? 65535 : rng() % 600, static_cast<uint32_t>(i));
    if (i % 3 == 0 && !image.empty())
      image[rng() % image.size()] ^= static_cast<uint8_t>(1 + rng() % 255);
    auto ring_start = static_cast<uint16_t>(rng() % 2 ? 0x0FEE : rng());
    auto data_start = static_cast<uint16_t>(rng() % 12);
    auto size_position = static_cast<uint16_t>(rng() % 12);
    size_t room = rng() % 4 == 0 ? 1 + rng() % 400 : 65536;
    ASSERT_EQ(lz_unpack_bytes(mode, image, ring_start, data_start, size_position, room),
              reference_unpack(mode, image, ring_start, data_start, size_position, room))
        << "case " << i << " mode " << mode << " of " << image.size() << " bytes";
  }
}

TEST(CodecsDescramble, ChangesWholeCyclesOfThirteen) {
  for (uint16_t length : {0, 1, 13, 14, 26}) {
    Bytes block(60, 0);
    codec::descramble(block, length);
    size_t changed = (length + 12u) / 13u * 13u;
    for (size_t i = 0; i < block.size(); ++i) {
      uint8_t expected = i < changed ? kDescrambleKey[i % 13] : 0;
      ASSERT_EQ(block[i], expected) << "length " << length << " byte " << i;
    }
  }
  // Length 14 changes 26 bytes, 13 changes 13.
  Bytes a(40, 0), b(40, 0);
  codec::descramble(a, 14);
  codec::descramble(b, 13);
  EXPECT_EQ(std::count_if(a.begin(), a.end(), [](uint8_t x) { return x != 0; }), 26);
  EXPECT_EQ(std::count_if(b.begin(), b.end(), [](uint8_t x) { return x != 0; }), 13);
  // The packer's scramble is its inverse.
  Bytes text = music_like(100, 2);
  Bytes s = scrambled(text);
  codec::descramble(s, static_cast<uint16_t>(s.size()));
  EXPECT_EQ(s, text);
}

// Mode 6 descrambles the whole loaded data, header and size word included, before
// anything else: the size is read from the descrambled header.
TEST(CodecsDescramble, Mode6ReadsItsSizeAfterDescrambling) {
  const Bytes data = music_like(777, 5);
  Bytes img = lz_pack(6, data);
  Bytes plain_header(img.begin(), img.begin() + 2);
  codec::descramble(plain_header, 2);
  EXPECT_EQ(get16(plain_header, 0), 777);
  EXPECT_NE(get16(img, 0), 777);
  EXPECT_EQ(lz_unpack_bytes(6, img, 0x0FEE, 4, 0), data);
}

}  // namespace
}  // namespace tavik::test
