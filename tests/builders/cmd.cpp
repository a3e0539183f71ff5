/*
 * Song files start as seeded filler, and a few fixed bytes are then stamped over it, so the total
 * size stays what the caller asked for. with_head() stamps the front, naru_song() the tail, and
 * tone files stay plain filler. A size too small for its marks is not rejected.
 */
#include "tests/builders/cmd.h"

#include <algorithm>

#include "tests/builders/bytes.h"

namespace tavik::test {

std::vector<uint8_t> cmd_filler(size_t size, uint8_t seed) {
  // The odd multiplier and the XOR map each of the 256 seeds to a different generator seed.
  return nibble_filler(size, 0x9E3779B9u ^ (uint32_t{seed} * 0x01000193u), 0x90);
}

namespace {

std::vector<uint8_t> with_head(std::vector<uint8_t> head, size_t size, uint8_t seed) {
  std::vector<uint8_t> out = cmd_filler(size, seed);
  // The smaller count cuts the head short when `size` is below it, instead of writing past the
  // end.
  std::copy_n(head.begin(), std::min(head.size(), size), out.begin());
  return out;
}

}  // namespace

std::vector<uint8_t> cmd_song(size_t size, uint8_t seed) {
  return with_head({0x4B, 0x5A, 0x44}, size, seed);
}

std::vector<uint8_t> kzd_bank(const std::vector<std::vector<uint8_t>>& blocks) {
  std::vector<uint8_t> out;
  for (const auto& b : blocks) out.insert(out.end(), b.begin(), b.end());
  return out;
}

std::vector<uint8_t> emi_song(size_t size, uint8_t seed) {
  return with_head({0x43, 0x4D}, size, seed);
}

const std::vector<EmiTone>& emi_tones() {
  static const std::vector<EmiTone> tones = {
      {"cm_neiro.dat", 0},   {"cm_se.dat", 8192},   {"cm_lfo.dat", 9216},
      {"cm_viv.dat", 10240}, {"cm_env.dat", 11264},
  };
  return tones;
}

std::vector<uint8_t> emi_tone(size_t size, uint8_t seed) {
  return cmd_filler(size, seed);
}

std::vector<uint8_t> naru_song(size_t size, uint8_t seed) {
  std::vector<uint8_t> out = cmd_filler(size, seed);
  // Ten bytes put FEh at 6 and 00h at 7; below four bytes the subtraction would wrap.
  if (size >= 4) {
    out[size - 4] = 0xFE;
    out[size - 3] = 0x00;
  }
  return out;
}

std::vector<uint8_t> trpschrn_song(size_t size, uint8_t seed) {
  return with_head({0x1F}, size, seed);
}

std::vector<uint8_t> mdrv98_song(size_t size, uint8_t seed) {
  return with_head({0x02, 0x97, 0x0D, 0x00, 0x01, 0x00}, size, seed);
}

std::vector<uint8_t> cmd_slice(const std::vector<uint8_t>& bytes, size_t from, size_t count) {
  // Clamping `from` first keeps the next subtraction from wrapping: of 10 bytes, from 8 with count
  // 5 gives 2 bytes, and from 12 gives none.
  from = std::min(from, bytes.size());
  count = std::min(count, bytes.size() - from);
  return std::vector<uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                              bytes.begin() + static_cast<std::ptrdiff_t>(from + count));
}

}  // namespace tavik::test
