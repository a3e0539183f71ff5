#include "sound/ssg.h"

#include <algorithm>
#include <limits>

namespace tavik::sound {

namespace {

constexpr std::array<int16_t, 32> kLevel = {0,   0,   0,   0,   4,   8,   12,  16,  20,  24,  28,
                                            32,  36,  44,  52,  64,  76,  92,  108, 128, 152, 180,
                                            216, 256, 304, 360, 428, 512, 608, 720, 856, 1020};

// The tone, noise and envelope dividers: the counter goes up by one each step and, on the
// step it reaches `period` (any step for periods 0 and 1), goes back to 0 with an event.
// The steps before the next event:
unsigned steps_before_event(unsigned counter, unsigned period) {
  return period > counter + 1 ? period - 1 - counter : 0;
}
// Moves a divider on by `k` steps; returns the number of events among them.
template <typename Counter>
unsigned advance_divider(Counter& counter, unsigned period, unsigned k) {
  const unsigned quiet = steps_before_event(counter, period);
  if (k <= quiet) {
    counter = static_cast<Counter>(counter + k);
    return 0;
  }
  const unsigned after = k - quiet - 1, every = std::max(1u, period);
  counter = static_cast<Counter>(after % every);
  return 1 + after / every;
}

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
  refresh_raw();
}

float Ssg::channel_level(int c) const {
  const Channel& ch = channels_[c];
  if (ch.tone_off && ch.noise_off) return 0;
  return static_cast<float>(ch.use_envelope ? envelope_level() : ch.fixed_level) / kLevel[31];
}

int Ssg::envelope_level() const {
  return kLevel[attack_ ? env_step_ : 31u - env_step_];
}

void Ssg::refresh_raw() {
  const int env_level = envelope_level();
  const bool noise = lfsr_ & 1;
  for (Channel& ch : channels_) {
    const int v = ch.use_envelope ? env_level : ch.fixed_level;
    int raw;
    if (ch.tone_off && ch.noise_off) {
      raw = 2 * v;
    } else {
      // Tones above the audible range (periods below 8) are held high.
      const bool t = ch.period < 8 || ch.tone || ch.tone_off;
      raw = (t && (noise || ch.noise_off)) ? v : -v;
    }
    ch.now = static_cast<int16_t>(raw);
  }
}

void Ssg::envelope_event() {
  if (++env_step_ == 32) {
    env_step_ = 0;
    if (alternate_) attack_ = !attack_;
    if (hold_) {
      env_step_ = 31;
      holding_ = true;
    }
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
    envelope_event();
  }
  for (Channel& ch : channels_)
    if (++ch.counter >= ch.period) {
      ch.counter = 0;
      ch.tone = !ch.tone;
    }
  refresh_raw();
  const unsigned slot = steps_ & (kHistory - 1);
  for (Channel& ch : channels_) {
    ch.raw[slot] = ch.now;
    if (ch.now != 0) loud_until_ = steps_ + 1;
  }
  ++steps_;
}

uint64_t Ssg::quiet_steps() const {
  uint64_t quiet = std::numeric_limits<uint64_t>::max();
  bool noise_heard = false, envelope_heard = false;
  const int env_level = envelope_level();
  for (const Channel& ch : channels_) {
    envelope_heard |= ch.use_envelope;
    // A channel at level 0, or with both sources off, is constant until its registers or
    // the envelope change.
    if ((ch.use_envelope ? env_level : ch.fixed_level) == 0 || (ch.tone_off && ch.noise_off))
      continue;
    if (!ch.tone_off && ch.period >= 8)
      quiet = std::min<uint64_t>(quiet, steps_before_event(ch.counter, ch.period));
    noise_heard |= !ch.noise_off;
  }
  if (noise_heard)
    quiet = std::min<uint64_t>(quiet, steps_before_event(noise_counter_, 2u * noise_period_));
  if (envelope_heard && !holding_)
    quiet = std::min<uint64_t>(quiet, steps_before_event(env_counter_, env_period_));
  return quiet;
}

void Ssg::skip(unsigned k) {
  const unsigned first = steps_ & (kHistory - 1);
  if (k < 16) {
    for (unsigned j = 0; j < k; ++j) {
      const unsigned slot = (first + j) & (kHistory - 1);
      for (Channel& ch : channels_) ch.raw[slot] = ch.now;
    }
  } else {
    const unsigned head = std::min(k, kHistory - first);
    for (Channel& ch : channels_) {
      std::fill_n(ch.raw.begin() + first, head, ch.now);
      std::fill_n(ch.raw.begin(), k - head, ch.now);
    }
  }
  for (Channel& ch : channels_)
    if (advance_divider(ch.counter, ch.period, k) & 1) ch.tone = !ch.tone;
  unsigned shifts = advance_divider(noise_counter_, 2u * noise_period_, k);
  // The 17-bit register holds the next 17 bits of the noise sequence, and each new bit
  // comes from two of them 17 and 14 places back: 14 new bits at a time come from the
  // register as it stands.
  for (; shifts >= 14; shifts -= 14)
    lfsr_ = (lfsr_ >> 14) | ((~(lfsr_ ^ (lfsr_ >> 3)) & 0x3FFF) << 3);
  for (; shifts > 0; --shifts) {
    uint32_t bit = ~(lfsr_ ^ (lfsr_ >> 3)) & 1;
    lfsr_ = (lfsr_ >> 1) | (bit << 16);
  }
  if (!holding_) {
    // Each event moves the envelope one of its 32 steps; at the end of the 32 the shape
    // turns (alternate) or holds. Once holding, the counter no longer counts, and only a
    // shape write (which clears it) ends the hold.
    const unsigned total = env_step_ + advance_divider(env_counter_, env_period_, k);
    if (total < 32) {
      env_step_ = static_cast<uint8_t>(total);
    } else if (hold_) {
      if (alternate_) attack_ = !attack_;
      env_step_ = 31;
      holding_ = true;
    } else {
      if (alternate_ && ((total / 32) & 1)) attack_ = !attack_;
      env_step_ = static_cast<uint8_t>(total % 32);
    }
  }
  for (const Channel& ch : channels_)
    if (ch.now != 0) loud_until_ = steps_ + k;
  steps_ += k;
}

void Ssg::run_steps(uint64_t end) {
  while (steps_ < end) {
    const uint64_t k = std::min(quiet_steps(), end - steps_);
    if (k > 0) skip(static_cast<unsigned>(k));
    if (steps_ < end) step();
  }
}

void Ssg::render(int* out, size_t n) {
  for (size_t done = 0; done < n; done += kChunk)
    render_chunk(out + done, std::min(kChunk, n - done));
}

void Ssg::render_chunk(int* out, size_t n) {
  // The steps are independent of the output, so the chunk's steps run first.
  run_steps(9 * (samples_ + n) / 2);
  // Every window of the chunk starts at or after step g - 128 of its first sample; when
  // no step from there on was heard, the chunk is silence.
  if (loud_until_ + 128 <= 9 * (samples_ + 1) / 2) {
    std::fill_n(out, n, 0);
    samples_ += n;
    return;
  }
  for (size_t i = 0; i < n; ++i) {
    const uint64_t nine = 9 * (samples_ + 1);
    const uint64_t g = nine / 2;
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
    out[i] = sum;
  }
}

}  // namespace tavik::sound
