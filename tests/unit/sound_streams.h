// Register streams that keep the synthesiser busy, shared by the sample-identity tests and
// the sound benchmark: a second of music on every unit, and long seeded streams that
// wander over each unit's registers (every FM algorithm and feedback, channel-3 mode,
// every SSG envelope shape, the six rhythm sounds, ADPCM-B in both address units).
// The random numbers come from std::mt19937 alone, whose sequence the standard fixes,
// so every platform builds the same streams.
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "sound/register_log.h"

namespace tavik::test {

inline constexpr uint64_t kSamplesPerSecond = 55466;

class StreamBuilder {
 public:
  explicit StreamBuilder(uint32_t seed) : rng_(seed) {}
  // Register address 000h-1FFh (bank 1 adds 100h).
  void put(uint64_t at, unsigned address, unsigned value) {
    writes_.push_back({at, static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address),
                       static_cast<uint8_t>(value)});
  }
  unsigned next(unsigned below) { return static_cast<unsigned>(rng_() % below); }
  std::vector<sound::RegisterWrite> take();

 private:
  std::mt19937 rng_;
  std::vector<sound::RegisterWrite> writes_;
};

inline std::vector<sound::RegisterWrite> StreamBuilder::take() {
  // Writes of one sample keep their order; later streams may be merged in by time.
  std::stable_sort(writes_.begin(), writes_.end(),
                   [](const auto& a, const auto& b) { return a.sample < b.sample; });
  return std::move(writes_);
}

// The stand-in rhythm ROM: random bytes, so that each sound decodes to noise of its own.
inline std::vector<uint8_t> random_rhythm_rom() {
  std::mt19937 rng(2608);
  std::vector<uint8_t> rom(8192);
  for (uint8_t& b : rom) b = static_cast<uint8_t>(rng());
  return rom;
}

// About one second of music: a note on each FM channel (all four operators, algorithms
// 0-5) every 1/8 s, three SSG tones with noise and an envelope, and rhythm hits.
inline std::vector<sound::RegisterWrite> busy_second() {
  StreamBuilder s(98);
  for (unsigned ch = 0; ch < 6; ++ch) {
    const unsigned bank = ch >= 3 ? 0x100 : 0, c = ch % 3;
    for (unsigned op = 0; op < 16; op += 4) {
      s.put(0, bank + 0x30 + op + c, 0x01 + op / 4);
      s.put(0, bank + 0x40 + op + c, op == 12 ? 0x08 : 0x20);
      s.put(0, bank + 0x50 + op + c, 0x1F);
      s.put(0, bank + 0x60 + op + c, 0x08);
      s.put(0, bank + 0x70 + op + c, 0x04);
      s.put(0, bank + 0x80 + op + c, 0x36);
    }
    s.put(0, bank + 0xB0 + c, 0x30 | ch);
    s.put(0, bank + 0xB4 + c, 0xC0);
  }
  s.put(0, 0x07, 0x30);
  s.put(0, 0x06, 0x05);
  s.put(0, 0x0B, 0x40);
  s.put(0, 0x0D, 0x0E);
  s.put(0, 0x11, 0x30);
  for (unsigned r = 0x18; r <= 0x1D; ++r) s.put(0, r, 0xDC);
  for (uint64_t t = 0; t < kSamplesPerSecond; t += 6933) {
    for (unsigned ch = 0; ch < 6; ++ch) {
      const unsigned bank = ch >= 3 ? 0x100 : 0, c = ch % 3;
      const unsigned sel = ch >= 3 ? 4 + c : c;
      s.put(t, 0x28, sel);
      s.put(t, bank + 0xA4 + c, 0x20 | s.next(4));
      s.put(t, bank + 0xA0 + c, s.next(256));
      s.put(t + 1, 0x28, 0xF0 | sel);
    }
    for (unsigned v = 0; v < 3; ++v) {
      s.put(t, 2 * v, s.next(256));
      s.put(t, 2 * v + 1, s.next(4));
      s.put(t, 8 + v, v == 2 ? 0x10 : 0x0C);
    }
    s.put(t, 0x10, 1u << s.next(6));
  }
  return s.take();
}

// FM alone for `samples`: random voices on all six channels, notes keyed on and off with
// random operator masks, and now and then a new algorithm, feedback, pan, operator
// register, channel-3 mode or special-mode frequency, on either bank.
inline std::vector<sound::RegisterWrite> fm_stream(uint64_t samples, uint32_t seed) {
  StreamBuilder s(seed);
  auto op_register = [&](uint64_t t, unsigned ch, unsigned op, unsigned base) {
    const unsigned address = (ch >= 3 ? 0x100 : 0) + base + 4 * op + ch % 3;
    switch (base) {
      case 0x30:
        return s.put(t, address, s.next(128));
      case 0x40:  // mostly audible levels, now and then silent or at full level
        return s.put(t, address, s.next(8) == 0 ? 0x7F : s.next(3) == 0 ? 0 : s.next(40));
      case 0x50:
        return s.put(t, address, (s.next(4) << 6) | (s.next(3) == 0 ? 31 : s.next(32)));
      default:
        return s.put(t, address, s.next(256));
    }
  };
  for (unsigned ch = 0; ch < 6; ++ch) {
    const unsigned bank = ch >= 3 ? 0x100 : 0, c = ch % 3;
    for (unsigned op = 0; op < 4; ++op)
      for (unsigned base = 0x30; base <= 0x80; base += 0x10) op_register(0, ch, op, base);
    s.put(0, bank + 0xB0 + c, (s.next(8) << 3) | ch);
    s.put(0, bank + 0xB4 + c, 0xC0);
  }
  for (uint64_t t = 1; t < samples; t += 1 + s.next(900)) {
    const unsigned ch = s.next(6), bank = ch >= 3 ? 0x100 : 0, c = ch % 3;
    const unsigned sel = ch >= 3 ? 4 + c : c;
    switch (s.next(12)) {
      case 0:
      case 1:
      case 2:  // a note
        s.put(t, bank + 0xA4 + c, s.next(64));
        s.put(t, bank + 0xA0 + c, s.next(256));
        s.put(t, 0x28, (s.next(16) << 4) | sel);
        break;
      case 3:
      case 4:
        s.put(t, 0x28, sel);
        break;
      case 5:
        s.put(t, bank + 0xB0 + c, s.next(64));
        break;
      case 6:
        s.put(t, bank + 0xB4 + c, s.next(4) << 6);
        break;
      case 7:
      case 8:
        op_register(t, ch, s.next(4), 0x30 + 0x10 * s.next(6));
        break;
      case 9:
        s.put(t, 0x27, s.next(4) << 6);
        break;
      case 10: {  // channel 3's own frequencies, answered on either bank
        const unsigned b = s.next(2) * 0x100, i = s.next(3);
        s.put(t, b + 0xAC + i, s.next(64));
        s.put(t, b + 0xA8 + i, s.next(256));
        break;
      }
      default:  // a frequency change while sounding, through the shared latch
        s.put(t, bank + 0xA4 + c, s.next(64));
        s.put(t, bank + 0xA0 + c, s.next(256));
        break;
    }
  }
  return s.take();
}

// The SSG alone: tone periods (some below 8), noise periods, every mixer setting, fixed
// and envelope levels, and the sixteen envelope shapes in turn at random periods.
inline std::vector<sound::RegisterWrite> ssg_stream(uint64_t samples, uint32_t seed) {
  StreamBuilder s(seed);
  unsigned shape = 0;
  for (uint64_t t = 0; t < samples; t += 1 + s.next(1500)) {
    switch (s.next(7)) {
      case 0:
      case 1: {
        const unsigned v = s.next(3);
        s.put(t, 2 * v, s.next(256));
        s.put(t, 2 * v + 1, s.next(5) == 0 ? 0 : s.next(16));
        break;
      }
      case 2:
        s.put(t, 0x06, s.next(32));
        break;
      case 3:
        s.put(t, 0x07, s.next(64));
        break;
      case 4:
        s.put(t, 0x08 + s.next(3), s.next(32));
        break;
      case 5:
        s.put(t, 0x0B, s.next(256));
        s.put(t, 0x0C, s.next(4) == 0 ? s.next(256) : 0);
        break;
      default:
        s.put(t, 0x0D, shape++ & 15);
        break;
    }
  }
  return s.take();
}

// The rhythm unit alone: the six sounds keyed singly and together, dumped, at random
// total and per-sound levels and pans.
inline std::vector<sound::RegisterWrite> rhythm_stream(uint64_t samples, uint32_t seed) {
  StreamBuilder s(seed);
  s.put(0, 0x11, 0x3F);
  for (unsigned r = 0x18; r <= 0x1D; ++r) s.put(0, r, 0xDF);
  for (uint64_t t = 0; t < samples; t += 1 + s.next(3000)) {
    switch (s.next(6)) {
      case 0:
        s.put(t, 0x11, s.next(64));
        break;
      case 1:
        s.put(t, 0x18 + s.next(6), s.next(256));
        break;
      case 2:
        s.put(t, 0x10, 0x80 | s.next(64));
        break;
      default:
        s.put(t, 0x10, s.next(64));
        break;
    }
  }
  return s.take();
}

// ADPCM-B alone: random nibbles uploaded through 108h in 32-byte units, then in 4-byte
// units, each played at random rates, levels and pans, once and repeating, with a limit.
inline std::vector<sound::RegisterWrite> adpcm_b_stream(uint64_t samples, uint32_t seed) {
  StreamBuilder s(seed);
  auto upload = [&](uint64_t t, unsigned type, unsigned start, unsigned end, unsigned bytes) {
    s.put(t, 0x100, 0x01);
    s.put(t, 0x101, type);
    s.put(t, 0x102, start & 0xFF);
    s.put(t, 0x103, start >> 8);
    s.put(t, 0x104, end & 0xFF);
    s.put(t, 0x105, end >> 8);
    s.put(t, 0x100, 0x60);
    for (unsigned i = 0; i < bytes; ++i) s.put(t, 0x108, s.next(256));
    s.put(t, 0x100, 0x00);
  };
  upload(0, 0x02, 0x0000, 0x003F, 64 * 32);   // 2 KB in 32-byte units
  upload(0, 0x00, 0x0400, 0x07FF, 1024 * 4);  // 4 KB in 4-byte units, from 1000h
  for (uint64_t t = 1; t < samples; t += 1 + s.next(4000)) {
    const bool x8 = s.next(2);
    s.put(t, 0x101, (s.next(4) << 6) | (x8 ? 0x02 : 0x00));
    const unsigned first = x8 ? s.next(0x30) : 0x400 + s.next(0x300);
    const unsigned last = first + 1 + s.next(x8 ? 0x10 : 0x100);
    s.put(t, 0x102, first & 0xFF);
    s.put(t, 0x103, first >> 8);
    s.put(t, 0x104, last & 0xFF);
    s.put(t, 0x105, last >> 8);
    const unsigned limit = s.next(3) == 0 ? first + s.next(last - first + 1) : 0xFFFF;
    s.put(t, 0x10C, limit & 0xFF);
    s.put(t, 0x10D, limit >> 8);
    const unsigned delta = 0x800 + s.next(0xF000);
    s.put(t, 0x109, delta & 0xFF);
    s.put(t, 0x10A, delta >> 8);
    s.put(t, 0x10B, s.next(256));
    s.put(t, 0x100, s.next(3) == 0 ? 0x01 : (s.next(2) ? 0xB0 : 0xA0));
  }
  return s.take();
}

// Every unit at once and loud, so that the mix's stages clamp.
inline std::vector<sound::RegisterWrite> all_units_stream(uint64_t samples, uint32_t seed) {
  std::vector<sound::RegisterWrite> all;
  for (const auto& part : {fm_stream(samples, seed), ssg_stream(samples, seed + 1),
                           rhythm_stream(samples, seed + 2), adpcm_b_stream(samples, seed + 3)})
    all.insert(all.end(), part.begin(), part.end());
  std::stable_sort(all.begin(), all.end(),
                   [](const auto& a, const auto& b) { return a.sample < b.sample; });
  return all;
}

}  // namespace tavik::test
