/*
 * Plays six drum sounds that are decoded in full when the ROM is loaded, so that playing them is a
 * table lookup. write() sets the key, level and pan state that render() reads; render() moves each
 * playing sound's position on and stops it at its end. level() derives a meter value from the same
 * attenuation without moving anything. save() and restore() must keep the same field order.
 */
#include "sound/rhythm.h"

#include <algorithm>

#include "sound/opna_registers.h"

namespace tavik::sound {

namespace {

constexpr std::array<int, 49> kStep = {
    16,  17,  19,  21,  23,  25,  28,  31,  34,  37,  41,   45,   50,   55,   60,  66,  73,
    80,  88,  97,  107, 118, 130, 143, 157, 173, 190, 209,  230,  253,  279,  307, 337, 371,
    408, 449, 494, 544, 598, 658, 724, 796, 876, 963, 1060, 1166, 1282, 1411, 1552};
constexpr std::array<int, 8> kIndexAdjust = {-1, -1, -1, -1, 2, 5, 7, 9};
constexpr int kLastIndex = static_cast<int>(kStep.size()) - 1;
constexpr int kAccumulatorMask = 0xFFF, kAccumulatorSign = 0x800;  // a wrapping 12-bit value

// 18h-1Dh: L, R and the sound's level; 11h: the total level.
constexpr uint8_t kLeft = 0x80, kRight = 0x40;
constexpr int kLevelBits = 31, kTotalLevelBits = 63;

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
  // Uses the step size from before this code moves the index: from the initial state, code 7 gives
  // 15 x 16 >> 3 = 30 and takes the index to 9, where the size is 37.
  int d = ((2 * (code & 7) + 1) * kStep[index]) >> 3;
  if (code & 8) d = -d;
  // Wraps rather than clamps: from 0, a change of -2 leaves 4094, which is returned as -2.
  acc = (acc + d) & kAccumulatorMask;
  index = std::clamp(index + kIndexAdjust[code & 7], 0, kLastIndex);
  return acc >= kAccumulatorSign ? acc - (kAccumulatorMask + 1) : acc;
}

void Rhythm::load_rom(std::span<const uint8_t> rom) {
  // A ROM of another size is ignored, and whatever was decoded earlier stays.
  if (rom.size() != kRhythmRomBytes) return;
  for (size_t i = 0; i < kRegions.size(); ++i) {
    const Region& reg = kRegions[i];
    Sound& s = sounds_[i];
    s.hold = reg.hold;
    s.samples.clear();
    // Each sound needs a fresh decoder, as its codes count from accumulator and index 0. The high
    // four bits of a byte come first.
    AdpcmADecoder dec;
    for (unsigned b = reg.start; b < reg.last; ++b) {
      s.samples.push_back(static_cast<int16_t>(dec.decode(rom[b] >> 4)));
      s.samples.push_back(static_cast<int16_t>(dec.decode(rom[b] & 15)));
    }
  }
}

void Rhythm::write(unsigned r, uint8_t value) {
  using namespace reg;
  if (r == kRhythmKey) {
    for (size_t i = 0; i < sounds_.size(); ++i)
      if (value & (1 << i)) {
        // Keying a sound that is already playing restarts it. With the dump bit the selected
        // sounds stop instead: 01h starts the first, 81h stops it.
        sounds_[i].position = 0;
        sounds_[i].playing = !(value & kRhythmDump);
      }
  } else if (r == kRhythmTotalLevel) {
    total_level_ = value & kTotalLevelBits;
  } else if (r >= kRhythmLevelFirst && r <= kRhythmLevelLast) {
    sounds_[r - kRhythmLevelFirst].control = value;
  }
}

void Rhythm::save(StateWriter& w) const {
  for (const Sound& s : sounds_) {
    w.flag(s.playing);
    w.u32(s.position);
    w.u8(s.control);
  }
  w.u8(total_level_);
}

void Rhythm::restore(StateReader& r) {
  for (Sound& s : sounds_) {
    s.playing = r.flag();
    s.position = r.u32();
    s.control = r.u8();
  }
  // Masked as in write(), so that the attenuation worked out from it stays within 0-94.
  total_level_ = r.u8() & kTotalLevelBits;
}

float Rhythm::level() const {
  float loudest = 0;
  for (const Sound& s : sounds_) {
    if (!s.playing || s.samples.empty() || !(s.control & (kLeft | kRight))) continue;
    // Every 8 steps halve the level, and the low three bits take off fifteenths: a = 10 gives
    // 13/15 / 2, about 0.43.
    const int a = (kLevelBits - (s.control & kLevelBits)) + (kTotalLevelBits - total_level_);
    loudest = std::max(loudest,
                       static_cast<float>(15 - (a & 7)) / 15 / static_cast<float>(1 << (a >> 3)));
  }
  return loudest;
}

void Rhythm::render(int* l, int* r, size_t n, bool chip_levels) {
  for (Sound& s : sounds_) {
    if (!s.playing) continue;
    // The attenuation in 0.75 dB steps: the sound's level and the total level, each
    // counted down from its loudest.
    const int a = (kLevelBits - (s.control & kLevelBits)) + (kTotalLevelBits - total_level_);
    const bool left = s.control & kLeft, right = s.control & kRight;
    for (size_t i = 0; i < n; ++i) {
      // Each decoded value lasts `hold` output samples: with 3, positions 0-2 play the first.
      // Without a ROM there are no values, so a keyed sound stops here at once.
      const size_t idx = s.position / s.hold;
      if (idx >= s.samples.size()) {
        s.playing = false;
        break;
      }
      ++s.position;
      const int out = chip_levels ? chip_scale(s.samples[idx], a) : scale(s.samples[idx], a);
      if (left) l[i] += out;
      if (right) r[i] += out;
    }
  }
}

}  // namespace tavik::sound
