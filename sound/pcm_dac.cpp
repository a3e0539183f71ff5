/*
 * Turns time-stamped changes of the DAC's value and attenuation into samples. hold() and
 * set_attenuation() queue events, and render() takes them from the front as its sample count,
 * times 144 clocks, reaches their stamps. Between events the held values persist, and a sample
 * with changes inside it becomes the clock-weighted mean of its pieces. settle() empties the queue
 * at once, whatever the stamps.
 */
#include "sound/pcm_dac.h"

#include <cmath>

#include "sound/chip_state.h"

namespace tavik::sound {

void PcmDac::save(StateWriter& w) const {
  w.u64(samples_);
  w.u16(static_cast<uint16_t>(left_));
  w.u16(static_cast<uint16_t>(right_));
  w.u8(attenuation_);
  w.u32(static_cast<uint32_t>(events_.size()));
  for (const Event& e : events_) {
    w.u64(e.at);
    w.u16(static_cast<uint16_t>(e.left));
    w.u16(static_cast<uint16_t>(e.right));
    w.u8(static_cast<uint8_t>(e.attenuation));
  }
}

void PcmDac::restore(StateReader& r) {
  samples_ = r.u64();
  left_ = static_cast<int16_t>(r.u16());
  right_ = static_cast<int16_t>(r.u16());
  attenuation_ = StateReader::below(r.u8(), kAttenuationSteps + 1, "the PCM attenuation");
  events_.clear();
  for (uint32_t n = r.u32(); n > 0; --n) {
    Event e{};
    e.at = r.u64();
    e.left = static_cast<int16_t>(r.u16());
    e.right = static_cast<int16_t>(r.u16());
    const uint8_t a = r.u8();
    // FFh is the saved form of -1, the mark of a value change; the cast below turns it back.
    if (a != 0xFF && a > kAttenuationSteps)
      throw std::invalid_argument("a PCM attenuation out of range in the chip's state");
    e.attenuation = static_cast<int8_t>(a);
    // render() looks at the front of the queue, so an early stamp behind a later one would be
    // applied late.
    if (!events_.empty() && e.at < events_.back().at)
      throw std::invalid_argument("PCM changes out of order in the chip's state");
    events_.push_back(e);
  }
}

void PcmDac::hold(uint64_t at, int16_t left, int16_t right) {
  events_.push_back({at, left, right, -1});
}

void PcmDac::set_attenuation(uint64_t at, uint8_t attenuation) {
  // The mask keeps this at 0-15, so it cannot be mistaken for the -1 of a value change.
  events_.push_back({at, 0, 0, static_cast<int8_t>(attenuation & 15)});
}

void PcmDac::settle() {
  for (const Event& e : events_) apply(e);
  events_.clear();
}

void PcmDac::apply(const Event& e) {
  if (e.attenuation < 0) {
    left_ = e.left;
    right_ = e.right;
  } else {
    attenuation_ = static_cast<uint8_t>(e.attenuation);
  }
}

void PcmDac::render(int* l, int* r, size_t n) {
  if (silent()) {
    // The count must advance in silence too, as later stamps are measured against it.
    samples_ += n;
    return;
  }
  for (size_t i = 0; i < n; ++i, ++samples_) {
    const uint64_t begin = samples_ * kClocksPerSample, end = begin + kClocksPerSample;
    // Changes stamped before this sample (late ones included) apply from its start.
    while (!events_.empty() && events_.front().at <= begin) {
      apply(events_.front());
      events_.pop_front();
    }
    if (events_.empty() || events_.front().at >= end) {
      if (left_ == 0 && right_ == 0) continue;
      const double g = double{kFullScale} * (kAttenuationSteps - attenuation_) / kAttenuationSteps;
      l[i] += static_cast<int>(std::lround(left_ * g));
      r[i] += static_cast<int>(std::lround(right_ * g));
      continue;
    }
    // The value changes within the sample: weigh each piece by its clocks.
    double sum_l = 0, sum_r = 0;
    uint64_t from = begin;
    // Adds the stretch since `from` at the values in force, so it must run before apply() changes
    // them. With 0 held and 300 arriving at clock 48 of a sample, unattenuated, the pieces are 0
    // and 300 x 96 = 28,800, and the mean over 144 is 200.
    auto piece = [&](uint64_t to) {
      const double g = double{kFullScale} * (kAttenuationSteps - attenuation_) / kAttenuationSteps;
      sum_l += left_ * g * static_cast<double>(to - from);
      sum_r += right_ * g * static_cast<double>(to - from);
      from = to;
    };
    while (!events_.empty() && events_.front().at < end) {
      piece(events_.front().at);
      apply(events_.front());
      events_.pop_front();
    }
    piece(end);
    l[i] += static_cast<int>(std::lround(sum_l / kClocksPerSample));
    r[i] += static_cast<int>(std::lround(sum_r / kClocksPerSample));
  }
}

}  // namespace tavik::sound
