// The bank scanners in the machine: the marker count and the split by a song signature.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player/codecs/codecs.h"
#include "tests/builders/bytes.h"
#include "tests/support/expect.h"
#include "tests/support/world.h"
#include "tests/unit/steps_player_run.h"

namespace tavik::test {
namespace {

using Bytes = std::vector<uint8_t>;

// The filler bytes used below, 0x55 and 0x77, occur in none of these three patterns, so only
// planted copies can match.
const Bytes kMarker = {0x88, 0xEA, 0x90, 0x46};
const Bytes kFour = {0x00, 0x00, 0x1A, 0x00};
const Bytes kThree = {0x00, 0x1A, 0x00};

// Makes the whole file the data range to scan, so length must be the file's full size. The handle
// stays in the player's state for the scanner to use.
void open_whole(Player& p, const std::string& name, uint32_t length) {
  auto h = p.machine().dos.open(name);
  ASSERT_TRUE(h.has_value());
  p.st.file_handle = *h;
  p.st.data_offset = 0;
  p.st.data_length = length;
}

Bytes filled(size_t size, std::initializer_list<std::pair<size_t, const Bytes*>> at) {
  ByteWriter b;
  b.pad(size, 0x55);
  for (auto [pos, bytes] : at) b.put(pos, *bytes);
  return b.take();
}

uint16_t count_in(World& w, const Bytes& file) {
  w.write_file("bank.m", file);
  // No case expects 0xFFFF, so a run that never reaches the count cannot pass as a count of zero.
  uint16_t n = 0xFFFF;
  run_player(w, [&](Player& p) {
    open_whole(p, "bank.m", static_cast<uint32_t>(file.size()));
    n = count_marker(p);
  });
  return n;
}

TEST(CodecsScan, CountMarker) {
  World w;
  EXPECT_EQ(count_in(w, filled(100, {{0, &kMarker}, {50, &kMarker}, {96, &kMarker}})), 3)
      << "the last four bytes count";
  EXPECT_EQ(count_in(w, filled(100, {})), 0);
  EXPECT_EQ(count_in(w, Bytes{0x88, 0xEA, 0x90}), 0);
  EXPECT_EQ(count_in(w, Bytes{}), 0);
  // 65,536 bytes or more: not a bank, however many markers it holds.
  EXPECT_EQ(count_in(w, filled(65536, {{0, &kMarker}, {100, &kMarker}})), 0);
  // The largest size that is still counted, with the second marker ending exactly at the end of
  // the file: 65531 + 4 = 65535.
  EXPECT_EQ(count_in(w, filled(65535, {{0, &kMarker}, {65531, &kMarker}})), 2);
}

struct Split {
  int code;
  std::string out;
  uint32_t offset, length;
};

Split split(World& w, const Bytes& file, const Bytes& signature, uint16_t n) {
  w.write_file("bank.m", file);
  Split s{};
  RunResult r = run_player(w, [&](Player& p) {
    open_whole(p, "bank.m", static_cast<uint32_t>(file.size()));
    split_by_signature(p, signature, n);
    s.offset = p.st.data_offset;
    s.length = p.st.data_length;
  });
  s.code = r.code;
  s.out = r.out;
  return s;
}

TEST(CodecsScan, SplitBySignature) {
  World w;
  const Bytes bank = filled(100, {{0, &kFour}, {40, &kFour}});
  struct Case {
    uint16_t n;
    Split expected;
  };
  // Songs are numbered from 1. Song 1 runs from 0 to the next start at 40; song 2 has no later
  // start, so it takes the rest, 100 - 40 = 60 bytes. Numbers 0 and 3 end with code 5 and the
  // valid range.
  const Case cases[] = {
      {1, {0, archive_line(), 0, 40}},
      {2, {0, archive_line(), 40, 60}},
      {3, {5, archive_line() + range_line(1, 2), 0, 0}},
      {0, {5, archive_line() + range_line(1, 2), 0, 0}},
  };
  for (const Case& c : cases) {
    Split s = split(w, bank, kFour, c.n);
    EXPECT_EQ(s.code, c.expected.code) << "song " << c.n;
    EXPECT_EQ(s.out, c.expected.out) << "song " << c.n;
    // A refused number has no range to compare; the zeros in its case are only placeholders.
    if (c.expected.code == 0) {
      EXPECT_EQ(s.offset, c.expected.offset) << "song " << c.n;
      EXPECT_EQ(s.length, c.expected.length) << "song " << c.n;
    }
  }
  // A three-byte signature at the very end (data_length - 3) is past the scan.
  Split tail = split(w, filled(50, {{10, &kThree}, {47, &kThree}}), kThree, 1);
  EXPECT_EQ(tail.code, 0);
  EXPECT_EQ(tail.offset, 10u);
  // Song 1 runs to the end of the data, 50 - 10 = 40; had the copy at 47 counted as a start, the
  // length would be 37.
  EXPECT_EQ(tail.length, 40u);
  EXPECT_EQ(split(w, filled(50, {{47, &kThree}}), kThree, 1).out,
            archive_line() + range_line(1, 0));
}

// The song table holds 46 starts: later starts are no songs of their own, and song 46
// ends where the 47th start is.
TEST(CodecsScan, AtMostFortySixSongs) {
  World w;
  ByteWriter b;
  // Each song is 4 + 16 = 20 bytes, so song n starts at (n - 1) * 20.
  for (int i = 0; i < 50; ++i) b.bytes(kFour).pad(16, 0x77);
  const Bytes bank = b.take();
  Split s46 = split(w, bank, kFour, 46);
  EXPECT_EQ(s46.code, 0);
  EXPECT_EQ(s46.offset, 45u * 20);
  // Ending at the data's end, byte 1000, instead of the 47th start would give 100 bytes.
  EXPECT_EQ(s46.length, 20u);
  EXPECT_EQ(split(w, bank, kFour, 47).out, archive_line() + range_line(1, 46));
}

}  // namespace
}  // namespace tavik::test
