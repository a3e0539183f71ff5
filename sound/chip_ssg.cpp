/*
 * Runs the tone, noise and envelope generators in raw steps and averages them into output samples.
 * step() advances the generators and adds up the channels' amplitudes, next_weighted() collects
 * 4.5 of those steps, and render() or levels() scales the result, render() also passing it through
 * the coupling filter. The raw step that straddles two samples is carried between calls, so it
 * belongs to the saved state along with the filter's memory.
 */
#include "sound/chip_ssg.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

#include "sound/chip_state.h"

namespace tavik::sound {

namespace {

constexpr double kOutputRate = 166'400.0 / 3.0;
// y[n] = a (y[n-1] + x[n] - x[n-1]), with a = RC / (RC + T).
const double kCoupling = [] {
  const double rc = 1.0 / (2.0 * std::numbers::pi * ChipSsg::kCouplingHz);
  // About 0.9977 at 20 Hz, so under a constant input the output fades by some 0.23% per sample.
  return rc / (rc + 1.0 / kOutputRate);
}();
// Raw steps per output sample, doubled: 4.5 steps of 32 master clocks in 144.
constexpr int kHalfStepsPerSample = 9;
// Below this the coupling's decay is taken as finished.
constexpr double kSettled = 1e-3;

}  // namespace

void ChipSsg::write(unsigned reg, uint8_t value) {
  reg &= 15;
  regs_[reg] = value;
  if (reg == 0x0D) {
    attack_ = value & 4;
    if (value & 8) {
      alternate_ = value & 2;
      hold_ = value & 1;
    } else {
      // A rising shape needs the flip at step 32 to turn index 31 into 0; a falling one ends at 0
      // without it.
      alternate_ = attack_;  // shapes 0-7 fall or rise once and stay at 0
      hold_ = true;
    }
    holding_ = false;
    // Any write to 0Dh restarts the envelope, even one that repeats the old value.
    env_step_ = 0;
    env_counter_ = 0;
  }
}

void ChipSsg::save(StateWriter& w) const {
  w.bytes(regs_);
  for (const Channel& ch : channels_) {
    w.u16(ch.counter);
    w.flag(ch.tone);
  }
  w.u8(noise_counter_);
  w.u32(lfsr_);
  w.u16(env_counter_);
  w.u8(env_step_);
  for (bool f : {attack_, alternate_, hold_, holding_, odd_}) w.flag(f);
  w.i32(carried_);
  w.u64(std::bit_cast<uint64_t>(last_in_));
  w.u64(std::bit_cast<uint64_t>(last_out_));
}

void ChipSsg::restore(StateReader& r) {
  const std::span<const uint8_t> regs = r.bytes(regs_.size());
  std::copy(regs.begin(), regs.end(), regs_.begin());
  for (Channel& ch : channels_) {
    ch.counter = StateReader::below(r.u16(), 4096, "a tone counter");
    ch.tone = r.flag();
  }
  noise_counter_ = StateReader::below(r.u8(), 64, "the noise counter");
  lfsr_ = StateReader::below(r.u32(), 1u << 17, "the noise register");
  env_counter_ = r.u16();
  env_step_ = StateReader::below(r.u8(), 32, "the envelope step");
  for (bool* f : {&attack_, &alternate_, &hold_, &holding_, &odd_}) *f = r.flag();
  carried_ = StateReader::within(r.i32(), 0, 3 * kFullAmplitude, "the SSG's carried step");
  for (double* v : {&last_in_, &last_out_}) {
    *v = std::bit_cast<double>(r.u64());
    // A NaN or an infinity would never leave the filter, since each output is computed from the
    // one before.
    if (!std::isfinite(*v) || std::fabs(*v) > 1e6)
      throw std::invalid_argument("the SSG's coupling out of range in the chip's state");
  }
}

float ChipSsg::channel_level(int c) const {
  if ((regs_[7] & (1 << c)) && (regs_[7] & (8 << c))) return 0;
  return static_cast<float>(kAmplitude[level_index(c)]) / kFullAmplitude;
}

unsigned ChipSsg::level_index(int c) const {
  const uint8_t level = regs_[8 + c];
  // Fixed levels 0-15 land on the odd indices 1-31 of the 32-step curve; level 0 gives index 1,
  // which is silent.
  return (level & 16) ? static_cast<unsigned>(envelope_index()) : 2u * (level & 15) + 1;
}

int ChipSsg::step() {
  // Noise: the register shifts every 2 x NP steps; NP 0 counts as 1.
  const unsigned np = std::max(1, regs_[6] & 31);
  if (++noise_counter_ >= 2 * np) {
    noise_counter_ = 0;
    // The new bit is the inverted XOR of bits 0 and 3. The inversion lets the register leave its
    // initial 0, where a plain XOR would keep it.
    const uint32_t bit = ~(lfsr_ ^ (lfsr_ >> 3)) & 1;
    lfsr_ = (lfsr_ >> 1) | (bit << 16);
  }
  const unsigned ep = regs_[0x0B] | (regs_[0x0C] << 8);
  // With >=, a period shortened below the present count ends at once, and a period of 0 acts as 1.
  if (!holding_ && ++env_counter_ >= ep) {
    env_counter_ = 0;
    if (++env_step_ == 32) {
      env_step_ = 0;
      if (alternate_) attack_ = !attack_;
      // The hold comes after the alternate flip, so shape 0Dh rests at index 31 and 0Fh at index
      // 0.
      if (hold_) {
        env_step_ = 31;
        holding_ = true;
      }
    }
  }
  const bool noise = lfsr_ & 1;
  const uint8_t mixer = regs_[7];
  int sum = 0;
  for (int c = 0; c < 3; ++c) {
    Channel& ch = channels_[c];
    const unsigned tp = std::max(1u, regs_[2 * c] | ((regs_[2 * c + 1] & 15u) << 8));
    if (++ch.counter >= tp) {
      ch.counter = 0;
      ch.tone = !ch.tone;
    }
    const bool tone_off = mixer & (1 << c), noise_off = mixer & (8 << c);
    // A source that is switched off never blocks the channel, so with both off its level passes
    // constantly.
    if ((!ch.tone || tone_off) && (!noise || noise_off)) sum += kAmplitude[level_index(c)];
  }
  return sum;
}

int ChipSsg::next_weighted() {
  // Each sample is the mean of its 144 master clocks: 4 whole raw steps and the half of
  // one more, which lies at its end on even samples and at its start on odd ones.
  int weighted = 0;
  // Two samples share nine raw steps: the even one takes steps 1-4 and half of 5, the odd one the
  // other half and steps 6-9. Whole steps weigh 2 and the half weighs 1, 9 in all.
  if (odd_) weighted += carried_;
  for (int k = 0; k < 4; ++k) weighted += 2 * step();
  if (!odd_) {
    carried_ = step();
    weighted += carried_;
  }
  odd_ = !odd_;
  return weighted;
}

void ChipSsg::levels(double* out, size_t n) {
  for (size_t i = 0; i < n; ++i)
    out[i] = static_cast<double>(next_weighted()) / (double{kHalfStepsPerSample} * kFullAmplitude);
}

void ChipSsg::render(int* out, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const double in = static_cast<double>(next_weighted()) * kFullScale /
                      (double{kHalfStepsPerSample} * kFullAmplitude);
    double y = kCoupling * (last_out_ + in - last_in_);
    // Ends the decay at exactly 0 once the input is constant; otherwise it would run on through
    // ever smaller values.
    if (in == last_in_ && std::fabs(y) < kSettled) y = 0;
    last_in_ = in;
    // The unrounded value is kept, so the rounding of the output does not build up in the filter.
    last_out_ = y;
    out[i] = static_cast<int>(std::lround(y));
  }
}

}  // namespace tavik::sound
