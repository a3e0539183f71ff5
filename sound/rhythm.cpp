#include "sound/rhythm.h"

#include <algorithm>

namespace tavik::sound {

namespace {

constexpr std::array<int, 49> kStep = {
    16,  17,  19,  21,  23,  25,  28,  31,  34,  37,  41,   45,   50,   55,   60,  66,  73,
    80,  88,  97,  107, 118, 130, 143, 157, 173, 190, 209,  230,  253,  279,  307, 337, 371,
    408, 449, 494, 544, 598, 658, 724, 796, 876, 963, 1060, 1166, 1282, 1411, 1552};
constexpr std::array<int, 8> kIndexAdjust = {-1, -1, -1, -1, 2, 5, 7, 9};

struct Region {
  uint16_t start, last;  // byte offsets in the ROM; the last byte is not played
  unsigned hold;
};
// BD, SD, TOP, HH, TOM, RIM.
constexpr std::array<Region, 6> kRegions = {{{0x0000, 0x01BF, 3},
                                             {0x01C0, 0x043F, 3},
                                             {0x0440, 0x1B7F, 3},
                                             {0x1B80, 0x1CFF, 3},
                                             {0x1D00, 0x1F7F, 6},
                                             {0x1F80, 0x1FFF, 6}}};

}  // namespace

int AdpcmADecoder::decode(unsigned code) {
  int d = ((2 * (code & 7) + 1) * kStep[index]) >> 3;
  if (code & 8) d = -d;
  acc = (acc + d) & 0xFFF;
  index = std::clamp(index + kIndexAdjust[code & 7], 0, 48);
  return acc >= 0x800 ? acc - 0x1000 : acc;
}

void Rhythm::load_rom(std::span<const uint8_t> rom) {
  if (rom.size() != kRhythmRomBytes) return;
  for (size_t i = 0; i < kRegions.size(); ++i) {
    const Region& reg = kRegions[i];
    Sound& s = sounds_[i];
    s.hold = reg.hold;
    s.samples.clear();
    AdpcmADecoder dec;
    for (unsigned b = reg.start; b < reg.last; ++b) {
      s.samples.push_back(static_cast<int16_t>(dec.decode(rom[b] >> 4)));
      s.samples.push_back(static_cast<int16_t>(dec.decode(rom[b] & 15)));
    }
  }
}

void Rhythm::write(unsigned reg, uint8_t value) {
  if (reg == 0x10) {
    for (int i = 0; i < 6; ++i)
      if (value & (1 << i)) {
        sounds_[i].position = 0;
        sounds_[i].playing = !(value & 0x80);
      }
  } else if (reg == 0x11) {
    total_level_ = value & 63;
  } else if (reg >= 0x18 && reg <= 0x1D) {
    sounds_[reg - 0x18].control = value;
  }
}

float Rhythm::level() const {
  float loudest = 0;
  for (const Sound& s : sounds_) {
    if (!s.playing || s.samples.empty() || !(s.control & 0xC0)) continue;
    const int a = (31 - (s.control & 31)) + (63 - total_level_);
    loudest = std::max(loudest,
                       static_cast<float>(15 - (a & 7)) / 15 / static_cast<float>(1 << (a >> 3)));
  }
  return loudest;
}

void Rhythm::render(int* l, int* r, size_t n) {
  for (Sound& s : sounds_) {
    if (!s.playing) continue;
    const int a = (31 - (s.control & 31)) + (63 - total_level_);
    const bool left = s.control & 0x80, right = s.control & 0x40;
    for (size_t i = 0; i < n; ++i) {
      const size_t idx = s.position / s.hold;
      if (idx >= s.samples.size()) {
        s.playing = false;
        break;
      }
      ++s.position;
      const int out = scale(s.samples[idx], a);
      if (left) l[i] += out;
      if (right) r[i] += out;
    }
  }
}

}  // namespace tavik::sound
