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
  noise_period_ = regs_[6] & 31;
  env_period_ = static_cast<uint16_t>(regs_[0x0B] | (regs_[0x0C] << 8));
  for (int c = 0; c < 3; ++c) {
    Channel& ch = channels_[c];
    ch.period = static_cast<uint16_t>(regs_[2 * c] | ((regs_[2 * c + 1] & 15u) << 8));
    ch.tone_off = regs_[7] & (1 << c);
    ch.noise_off = regs_[7] & (8 << c);
    ch.use_envelope = regs_[8 + c] & 16;
    ch.fixed_level = kLevel[2u * (regs_[8 + c] & 15) + 1];
  }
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
  if (++noise_counter_ >> 1 >= noise_period_) {
    noise_counter_ = 0;
    uint32_t bit = ~(lfsr_ ^ (lfsr_ >> 3)) & 1;
    lfsr_ = (lfsr_ >> 1) | (bit << 16);
  }
  if (!holding_ && ++env_counter_ >= env_period_) {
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
  const int env_level = kLevel[attack_ ? env_step_ : 31u - env_step_];
  const bool noise = lfsr_ & 1;
  const unsigned slot = steps_ & (kHistory - 1);
  for (Channel& ch : channels_) {
    if (++ch.counter >= ch.period) {
      ch.counter = 0;
      ch.tone = !ch.tone;
    }
    const int v = ch.use_envelope ? env_level : ch.fixed_level;
    int raw;
    if (ch.tone_off && ch.noise_off) {
      raw = 2 * v;
    } else {
      // Tones above the audible range (periods below 8) are held high.
      const bool t = ch.period < 8 || ch.tone || ch.tone_off;
      raw = (t && (noise || ch.noise_off)) ? v : -v;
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
