// The synthesiser's samples, bit for bit: long register streams over every unit rendered
// and hashed, against hashes taken from the straightforward implementation before any
// speed work. A change made for speed must leave every hash as it is; a change that
// means to alter the sound must say why and take new hashes. Generating in blocks of any
// size gives the same samples as generating in one go.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "sound/opna.h"
#include "tests/unit/sound_streams.h"

namespace tavik::test {
namespace {

// FNV-1a over the samples' little-endian bytes.
struct Hash {
  uint64_t value = 0xcbf29ce484222325;
  void add(std::span<const int16_t> samples) {
    for (int16_t s : samples)
      for (int shift : {0, 8}) {
        value ^= static_cast<uint8_t>(static_cast<uint16_t>(s) >> shift);
        value *= 0x100000001b3;
      }
  }
};

// Renders `total` samples, applying each write just before its sample, and generating at
// most `block` samples at a time.
uint64_t render_hash(std::span<const sound::RegisterWrite> writes, uint64_t total, bool rom,
                     uint64_t block) {
  sound::Opna chip;
  if (rom) chip.load_rhythm_rom(random_rhythm_rom());
  std::vector<int16_t> buffer(2 * block);
  Hash hash;
  size_t next = 0;
  for (uint64_t now = 0; now < total;) {
    while (next < writes.size() && writes[next].sample <= now) {
      const sound::RegisterWrite& w = writes[next++];
      chip.write(w.port, w.reg, w.value);
    }
    uint64_t n = std::min(block, total - now);
    if (next < writes.size()) n = std::min(n, writes[next].sample - now);
    chip.generate(std::span<int16_t>(buffer.data(), 2 * n));
    hash.add(std::span<const int16_t>(buffer.data(), 2 * n));
    now += n;
  }
  return hash.value;
}

struct Case {
  const char* name;
  std::vector<sound::RegisterWrite> (*stream)();
  uint64_t samples;
  bool rom;
  uint64_t expected;
};

const Case kCases[] = {
    {"busy second", busy_second, kSamplesPerSecond, true, 0x1c346b056b6cdad},
    {"silence", [] { return std::vector<sound::RegisterWrite>{}; }, kSamplesPerSecond / 4, true,
     0x13c213a11f744645},
    {"FM", [] { return fm_stream(4 * kSamplesPerSecond, 1); }, 4 * kSamplesPerSecond, false,
     0xa67856e667fd9840},
    {"FM, other voices", [] { return fm_stream(2 * kSamplesPerSecond, 2); }, 2 * kSamplesPerSecond,
     false, 0xdcafddca88a68d49},
    {"SSG", [] { return ssg_stream(3 * kSamplesPerSecond, 3); }, 3 * kSamplesPerSecond, false,
     0x99aabdac78e781c1},
    {"rhythm", [] { return rhythm_stream(2 * kSamplesPerSecond, 4); }, 2 * kSamplesPerSecond, true,
     0xbf333329c37e4e8f},
    {"rhythm without a ROM", [] { return rhythm_stream(kSamplesPerSecond / 2, 4); },
     kSamplesPerSecond / 2, false, 0xd459787cd6f39235},
    {"ADPCM-B", [] { return adpcm_b_stream(2 * kSamplesPerSecond, 5); }, 2 * kSamplesPerSecond,
     false, 0xb3a0393ac96abf85},
    {"every unit", [] { return all_units_stream(3 * kSamplesPerSecond, 6); }, 3 * kSamplesPerSecond,
     true, 0xbecd3acc0738db25},
};

TEST(SoundIdentity, StreamsRenderTheSameSamples) {
  for (const Case& c : kCases) {
    const uint64_t got = render_hash(c.stream(), c.samples, c.rom, 4096);
    EXPECT_EQ(got, c.expected) << c.name << ": 0x" << std::hex << got;
  }
}

TEST(SoundIdentity, BlockSizesDoNotMatter) {
  const std::vector<sound::RegisterWrite> writes = all_units_stream(kSamplesPerSecond / 2, 7);
  const uint64_t whole = render_hash(writes, kSamplesPerSecond / 2, true, kSamplesPerSecond);
  for (uint64_t block : {1, 2, 3, 5, 64, 1000})
    EXPECT_EQ(render_hash(writes, kSamplesPerSecond / 2, true, block), whole) << block;
}

}  // namespace
}  // namespace tavik::test
