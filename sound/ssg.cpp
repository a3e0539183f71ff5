#include "sound/ssg.h"

namespace tavik::sound {

namespace {

constexpr std::array<int16_t, 32> kLevel = {0,   0,   0,   0,   4,   8,   12,  16,  20,  24,  28,
                                            32,  36,  44,  52,  64,  76,  92,  108, 128, 152, 180,
                                            216, 256, 304, 360, 428, 512, 608, 720, 856, 1020};

}  // namespace

Ssg::Ssg() = default;

int Ssg::level(unsigned index) {
  return kLevel[index & 31];
}

void Ssg::write(unsigned reg, uint8_t value) {
  reg &= 15;
  regs_[reg] = value;
  if (reg == 0x0D) {
    attack_ = value & 4;
    if (value & 8) {
      alternate_ = value & 2;
      hold_ = value & 1;
    } else {
      // Shapes 0-7 fall once and stay at zero.
      alternate_ = attack_;
      hold_ = true;
    }
    holding_ = false;
    env_step_ = 0;
    env_counter_ = 0;
  }
}

void Ssg::step() {
  if (++noise_counter_ >> 1 >= (regs_[6] & 31)) {
    noise_counter_ = 0;
    uint32_t bit = ~(lfsr_ ^ (lfsr_ >> 3)) & 1;
    lfsr_ = (lfsr_ >> 1) | (bit << 16);
  }
  if (!holding_ && ++env_counter_ >= (regs_[0x0B] | (regs_[0x0C] << 8))) {
    env_counter_ = 0;
    if (++env_step_ == 32) {
      env_step_ = 0;
      if (alternate_) attack_ = !attack_;
      if (hold_) {
        env_step_ = 31;
        holding_ = true;
      }
    }
  }
  const unsigned env = attack_ ? env_step_ : 31u - env_step_;
  const bool noise = lfsr_ & 1;
  const uint8_t mixer = regs_[7];
  const unsigned slot = steps_ & (kHistory - 1);
  for (int c = 0; c < 3; ++c) {
    Channel& ch = channels_[c];
    const unsigned tp = period(c);
    if (++ch.counter >= tp) {
      ch.counter = 0;
      ch.tone = !ch.tone;
    }
    const uint8_t vol = regs_[8 + c];
    const int v = kLevel[(vol & 16) ? env : 2u * (vol & 15) + 1];
    const bool tone_off = mixer & (1 << c), noise_off = mixer & (8 << c);
    int raw;
    if (tone_off && noise_off) {
      raw = 2 * v;
    } else {
      // Tones above the audible range (periods below 8) are held high.
      const bool t = tp < 8 || ch.tone;
      raw = ((t || tone_off) && (noise || noise_off)) ? v : -v;
    }
    ch.raw[slot] = static_cast<int16_t>(raw);
  }
  ++steps_;
}

int Ssg::render() {
  const uint64_t nine = 9 * (samples_ + 1);
  const uint64_t g = nine / 2;
  while (steps_ < g) step();
  ++samples_;
  // Steps before reset read as zero: the history starts zeroed and is indexed modulo its
  // size, so any index below zero lands on a slot not yet written.
  const uint64_t first = g - 128 + ((nine & 1) ? 5 : 0);
  int sum = 0;
  for (const Channel& ch : channels_) {
    auto r = [&](uint64_t k) { return static_cast<int>(ch.raw[k & (kHistory - 1)]); };
    int s = r(first) + 2 * (r(g - 127) + r(g - 126) + r(g - 125) + r(g - 124));
    sum += s / 9;
  }
  return sum;
}

}  // namespace tavik::sound
