#include "tests/builders/music_data.h"

#include <random>

namespace tavik::test {

std::vector<uint8_t> music_like(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  auto pick = [&](uint32_t n) { return static_cast<uint32_t>(rng() % n); };

  // Phrases: events of a note (00h..5Fh) with a length, a rest (80h) with a length, or
  // a command (E0h..FEh) with one parameter byte.
  constexpr uint8_t kLengths[] = {6, 12, 24, 48, 96, 18, 36};
  std::vector<std::vector<uint8_t>> phrases(4 + pick(4));
  for (auto& ph : phrases) {
    size_t events = 8 + pick(24);
    uint8_t base = static_cast<uint8_t>(0x24 + pick(0x18));
    for (size_t e = 0; e < events; ++e) {
      uint32_t kind = pick(16);
      if (kind < 11) {
        ph.push_back(static_cast<uint8_t>((base + pick(14)) & 0x5F));
        ph.push_back(kLengths[pick(4)]);
      } else if (kind < 13) {
        ph.push_back(0x80);
        ph.push_back(kLengths[pick(7)]);
      } else {
        ph.push_back(static_cast<uint8_t>(0xE0 + pick(0x1F)));
        ph.push_back(static_cast<uint8_t>(pick(128)));
      }
    }
  }

  std::vector<uint8_t> out;
  out.reserve(size + 64);
  while (out.size() < size) {
    // A part header, then a run of phrases as the song's sections repeat them.
    out.push_back(0xFF);
    out.push_back(static_cast<uint8_t>(pick(16)));
    size_t bars = 4 + pick(12);
    for (size_t b = 0; b < bars && out.size() < size; ++b) {
      const auto& ph = phrases[pick(static_cast<uint32_t>(phrases.size()))];
      int transpose = pick(4) == 0 ? static_cast<int>(pick(7)) - 3 : 0;
      bool new_lengths = pick(6) == 0;
      for (size_t i = 0; i < ph.size(); i += 2) {
        uint8_t cmd = ph[i], arg = ph[i + 1];
        if (cmd < 0x60) cmd = static_cast<uint8_t>((cmd + transpose) & 0x5F);
        if (new_lengths && cmd < 0x80) arg = kLengths[pick(7)];
        if (pick(40) == 0) cmd = static_cast<uint8_t>(pick(0x60));  // the odd changed note
        out.push_back(cmd);
        out.push_back(arg);
      }
    }
  }
  out.resize(size);
  return out;
}

std::vector<uint8_t> random_bytes(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> out(size);
  for (auto& b : out) b = static_cast<uint8_t>(rng() >> 24);
  return out;
}

}  // namespace tavik::test
