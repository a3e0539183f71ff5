#include "sound/ssg.h"

#include <algorithm>
#include <limits>

#include "sound/opna_registers.h"

namespace tavik::sound {

namespace {

constexpr std::array<int16_t, Ssg::kLevels> kLevel = {
    0,  0,  0,   0,   4,   8,   12,  16,  20,  24,  28,  32,  36,  44,  52,  64,
    76, 92, 108, 128, 152, 180, 216, 256, 304, 360, 428, 512, 608, 720, 856, 1020};
constexpr unsigned kTopLevel = Ssg::kLevels - 1;

// The registers' fields.
constexpr unsigned kToneHighBits = 0x0F;
constexpr unsigned kNoisePeriodBits = 0x1F;
constexpr unsigned kToneOff = 0x01, kNoiseOff = 0x08;            // 07h, shifted by the channel
constexpr unsigned kUseEnvelope = 0x10, kFixedLevelBits = 0x0F;  // 08h-0Ah
// 0Dh: continue, attack, alternate, hold.
constexpr uint8_t kShapeContinue = 0x08, kShapeAttack = 0x04, kShapeAlternate = 0x02,
                  kShapeHold = 0x01;

// Tones with periods below this are above the audible range and held high.
constexpr uint16_t kLowestHeardPeriod = 8;

// The noise generator: a 17-bit shift register whose new bit (at the top) is the inverse
// of bits 0 and 3 xored; it shifts every second step of its period.
constexpr unsigned kNoiseTop = 16;
constexpr unsigned kNoiseTap = 3;
constexpr unsigned kNoiseBitsAtOnce = kNoiseTop + 1 - kNoiseTap;  // 14
constexpr uint32_t kNoiseBitsAtOnceMask = (1u << kNoiseBitsAtOnce) - 1;

// The output filter: 4.5 steps per output sample (9 steps every 2 samples), averaged by a
// box of 4.5 steps over a window kFilterDelay steps back. The window of an odd sample
// starts kOddSampleShift steps later; its first step counts once, the four after it twice.
constexpr uint64_t kStepsPerTwoSamples = 9;
constexpr uint64_t kFilterDelay = 128;
constexpr uint64_t kOddSampleShift = 5;
constexpr int kFilterDivisor = 9;

// Quiet runs shorter than this are written slot by slot.
constexpr unsigned kShortRun = 16;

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

uint32_t noise_shift(uint32_t lfsr) {
  const uint32_t bit = ~(lfsr ^ (lfsr >> kNoiseTap)) & 1;
  return (lfsr >> 1) | (bit << kNoiseTop);
}

// The step that output sample `n` (counted from 1) ends at.
uint64_t steps_at(uint64_t n) {
  return kStepsPerTwoSamples * n / 2;
}

}  // namespace

Ssg::Ssg() = default;

int Ssg::level(unsigned index) {
  return kLevel[index & kTopLevel];
}

void Ssg::decode() {
  using namespace reg;
  noise_period_ = regs_[kSsgNoisePeriod] & kNoisePeriodBits;
  env_period_ = static_cast<uint16_t>(regs_[kSsgEnvelopeLow] | (regs_[kSsgEnvelopeHigh] << 8));
  for (unsigned c = 0; c < channels_.size(); ++c) {
    Channel& ch = channels_[c];
    ch.period = static_cast<uint16_t>(regs_[kSsgToneFirst + 2 * c] |
                                      ((regs_[kSsgToneFirst + 2 * c + 1] & kToneHighBits) << 8));
    ch.tone_off = regs_[kSsgMixer] & (kToneOff << c);
    ch.noise_off = regs_[kSsgMixer] & (kNoiseOff << c);
    ch.use_envelope = regs_[kSsgLevelFirst + c] & kUseEnvelope;
    // A fixed level of 0-15 takes every second step of the table, from the second.
    ch.fixed_level = kLevel[2u * (regs_[kSsgLevelFirst + c] & kFixedLevelBits) + 1];
  }
}

void Ssg::write(unsigned r, uint8_t value) {
  r &= reg::kSsgCount - 1;
  regs_[r] = value;
  decode();
  if (r == reg::kSsgEnvelopeShape) {
    attack_ = value & kShapeAttack;
    if (value & kShapeContinue) {
      alternate_ = value & kShapeAlternate;
      hold_ = value & kShapeHold;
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
  return static_cast<float>(ch.use_envelope ? envelope_level() : ch.fixed_level) /
         kLevel[kTopLevel];
}

int Ssg::envelope_level() const {
  return kLevel[attack_ ? env_step_ : kTopLevel - env_step_];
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
      const bool t = ch.period < kLowestHeardPeriod || ch.tone || ch.tone_off;
      raw = (t && (noise || ch.noise_off)) ? v : -v;
    }
    ch.now = static_cast<int16_t>(raw);
  }
}

void Ssg::envelope_event() {
  if (++env_step_ == kLevels) {
    env_step_ = 0;
    if (alternate_) attack_ = !attack_;
    if (hold_) {
      env_step_ = kTopLevel;
      holding_ = true;
    }
  }
}

void Ssg::step() {
  if (++noise_counter_ >> 1 >= noise_period_) {
    noise_counter_ = 0;
    lfsr_ = noise_shift(lfsr_);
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
    if (!ch.tone_off && ch.period >= kLowestHeardPeriod)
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
  if (k < kShortRun) {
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
  // The register holds the next 17 bits of the noise sequence, and each new bit comes
  // from two of them 17 and 14 places back: 14 new bits at a time come from the register
  // as it stands.
  for (; shifts >= kNoiseBitsAtOnce; shifts -= kNoiseBitsAtOnce)
    lfsr_ = (lfsr_ >> kNoiseBitsAtOnce) |
            ((~(lfsr_ ^ (lfsr_ >> kNoiseTap)) & kNoiseBitsAtOnceMask) << kNoiseTap);
  for (; shifts > 0; --shifts) lfsr_ = noise_shift(lfsr_);
  if (!holding_) {
    // Each event moves the envelope one of its 32 steps; at the end of the 32 the shape
    // turns (alternate) or holds. Once holding, the counter no longer counts, and only a
    // shape write (which clears it) ends the hold.
    const unsigned total = env_step_ + advance_divider(env_counter_, env_period_, k);
    if (total < kLevels) {
      env_step_ = static_cast<uint8_t>(total);
    } else if (hold_) {
      if (alternate_) attack_ = !attack_;
      env_step_ = kTopLevel;
      holding_ = true;
    } else {
      if (alternate_ && ((total / kLevels) & 1)) attack_ = !attack_;
      env_step_ = static_cast<uint8_t>(total % kLevels);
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
  run_steps(steps_at(samples_ + n));
  // Every window of the chunk starts at or after step g - kFilterDelay of its first
  // sample; when no step from there on was heard, the chunk is silence.
  if (loud_until_ + kFilterDelay <= steps_at(samples_ + 1)) {
    std::fill_n(out, n, 0);
    samples_ += n;
    return;
  }
  for (size_t i = 0; i < n; ++i) {
    const uint64_t nine = kStepsPerTwoSamples * (samples_ + 1);
    const uint64_t g = nine / 2;
    ++samples_;
    // Steps before reset read as zero: the history starts zeroed and is indexed modulo its
    // size, so any index below zero lands on a slot not yet written.
    const uint64_t first = g - kFilterDelay + ((nine & 1) ? kOddSampleShift : 0);
    int sum = 0;
    for (const Channel& ch : channels_) {
      auto r = [&](uint64_t k) { return static_cast<int>(ch.raw[k & (kHistory - 1)]); };
      int s = r(first) + 2 * (r(g - kFilterDelay + 1) + r(g - kFilterDelay + 2) +
                              r(g - kFilterDelay + 3) + r(g - kFilterDelay + 4));
      sum += s / kFilterDivisor;
    }
    out[i] = sum;
  }
}

void Ssg::save(StateWriter& w) const {
  w.bytes(regs_);
  for (const Channel& ch : channels_) {
    w.u16(ch.counter);
    w.flag(ch.tone);
  }
  w.u8(noise_counter_);
  w.u32(lfsr_);
  w.u16(env_counter_);
  w.u8(env_step_);
  for (bool f : {attack_, alternate_, hold_, holding_}) w.flag(f);
  w.u64(steps_);
  w.u64(loud_until_);
  w.u64(samples_);
  // The filter looks back no further than kFilterDelay steps from the last step run.
  for (const Channel& ch : channels_)
    for (uint64_t k = steps_ - std::min(steps_, kFilterDelay); k < steps_; ++k)
      w.u16(static_cast<uint16_t>(ch.raw[k & (kHistory - 1)]));
}

void Ssg::restore(StateReader& r) {
  const std::span<const uint8_t> regs = r.bytes(regs_.size());
  std::copy(regs.begin(), regs.end(), regs_.begin());
  decode();
  for (Channel& ch : channels_) {
    ch.counter = r.u16();
    ch.tone = r.flag();
    ch.raw.fill(0);
  }
  noise_counter_ = r.u8();
  lfsr_ = StateReader::below(r.u32(), 1u << (kNoiseTop + 1), "the noise register");
  env_counter_ = r.u16();
  env_step_ = StateReader::below(r.u8(), kLevels, "an envelope step");
  for (bool* f : {&attack_, &alternate_, &hold_, &holding_}) *f = r.flag();
  steps_ = r.u64();
  loud_until_ = r.u64();
  samples_ = r.u64();
  if (loud_until_ > steps_ || steps_ > steps_at(samples_) + kHistory)
    throw std::invalid_argument("the SSG's steps out of range in the chip's state");
  for (Channel& ch : channels_)
    for (uint64_t k = steps_ - std::min(steps_, kFilterDelay); k < steps_; ++k)
      ch.raw[k & (kHistory - 1)] = static_cast<int16_t>(r.u16());
  refresh_raw();
}

}  // namespace tavik::sound
