// Deterministic sample data for codec tests and benchmarks: song-like byte sequences
// (repeating note and length patterns with variations, as sequence data looks), random
// bytes, and runs of one value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tavik::test {

// Song-like data of exactly `size` bytes: a few phrases of note/length pairs and
// commands, repeated with transpositions, changed lengths and the odd new bar.
std::vector<uint8_t> music_like(size_t size, uint32_t seed = 1);
std::vector<uint8_t> random_bytes(size_t size, uint32_t seed = 1);

}  // namespace tavik::test
