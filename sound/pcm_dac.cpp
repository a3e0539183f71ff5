#include "sound/pcm_dac.h"

#include <cmath>

namespace tavik::sound {

void PcmDac::hold(uint64_t at, int16_t left, int16_t right) {
  events_.push_back({at, left, right, -1});
}

void PcmDac::set_attenuation(uint64_t at, uint8_t attenuation) {
  events_.push_back({at, 0, 0, static_cast<int8_t>(attenuation & 15)});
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
