// Game files for CMD.COM, EMI.COM, NARU.COM / SARI.COM, TRPSCHRN.COM and MDRV98.COM,
// written from their layouts. Song bodies are filler drawn from bytes 90h-9Fh, which no
// fixed-position test of the handler chain accepts, so a file is taken only by its own
// row; each seed gives different bytes, so songs are told apart.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tavik::test {

// `size` bytes of filler (90h-9Fh) that differ by seed.
std::vector<uint8_t> cmd_filler(size_t size, uint8_t seed);

// A CMD song block: "KZD" then filler, `size` bytes in all (at least 3).
std::vector<uint8_t> cmd_song(size_t size, uint8_t seed);
// A KZD song bank: the blocks one after another.
std::vector<uint8_t> kzd_bank(const std::vector<std::vector<uint8_t>>& blocks);

// An EMI song: "CM" then filler, `size` bytes in all (at least 2).
std::vector<uint8_t> emi_song(size_t size, uint8_t seed);
// The five tone files in load order, with the offset of each from the tone base.
struct EmiTone {
  std::string name;
  uint16_t offset;
};
const std::vector<EmiTone>& emi_tones();
// A tone file's bytes: filler of `size` bytes.
std::vector<uint8_t> emi_tone(size_t size, uint8_t seed);

// A NARU/SARI song: filler whose fourth-last and third-last bytes are FEh 00h, `size`
// bytes in all (at least 4).
std::vector<uint8_t> naru_song(size_t size, uint8_t seed);

// A TRPSCHRN song: 1Fh then filler, `size` bytes in all (at least 1). Its file name must
// contain ".mdt".
std::vector<uint8_t> trpschrn_song(size_t size, uint8_t seed);

// An MDRV98 song: 02h, a version byte, 0Dh 00h 01h 00h, then filler; at least 6 bytes.
std::vector<uint8_t> mdrv98_song(size_t size, uint8_t seed);

// The bytes [from, from + count) of `bytes`.
std::vector<uint8_t> cmd_slice(const std::vector<uint8_t>& bytes, size_t from, size_t count);

}  // namespace tavik::test
