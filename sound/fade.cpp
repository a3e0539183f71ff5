/*
 * Two stages that edit interleaved stereo samples on their way to the next sink. FadeOut counts
 * frames across write() calls, so a block boundary may fall anywhere in the fade. TrailingSilence
 * keeps silence as a frame count and regenerates it as zeros once sound follows.
 */
#include "sound/fade.h"

#include <algorithm>
#include <array>

namespace tavik::sound {

void FadeOut::write(std::span<const int16_t> frames) {
  const uint64_t count = frames.size() / 2;
  if (length_ == 0 || at_ + count <= start_) {
    at_ += count;
    next_.write(frames);
    return;
  }
  scaled_.assign(frames.begin(), frames.end());
  for (uint64_t i = 0; i < count; ++i, ++at_) {
    if (at_ < start_) continue;
    const uint64_t into = at_ - start_;
    const uint64_t left = into >= length_ ? 0 : length_ - into;
    for (size_t c = 0; c < 2; ++c) {
      int16_t& s = scaled_[2 * i + c];
      // With a length of 4 the gains are 4/4, 3/4, 2/4, 1/4, then 0; multiplying before dividing
      // keeps the fraction.
      s = static_cast<int16_t>(static_cast<int64_t>(s) * static_cast<int64_t>(left) /
                               static_cast<int64_t>(length_));
    }
  }
  next_.write(scaled_);
}

void TrailingSilence::release_held() {
  static constexpr std::array<int16_t, 2048> kZeros{};
  while (held_ > 0) {
    const uint64_t n = std::min<uint64_t>(held_, kZeros.size() / 2);
    next_.write(std::span(kZeros.data(), n * 2));
    held_ -= n;
  }
}

void TrailingSilence::write(std::span<const int16_t> frames) {
  // Everything up to the last sounding frame goes on at once; the frames after it are held.
  size_t end = frames.size() & ~size_t{1};
  while (end >= 2 && frames[end - 2] == 0 && frames[end - 1] == 0) end -= 2;
  if (end == 0) {
    held_ += frames.size() / 2;
    return;
  }
  heard_ = true;
  // The older silence must go out before the new frames; this also leaves held_ at 0, so the new
  // tail can simply be assigned.
  release_held();
  next_.write(frames.first(end));
  held_ = (frames.size() - end) / 2;
}

void TrailingSilence::settle() {
  if (!trim_) release_held();
  // With the count cleared, a later settle() from finish() passes on nothing more.
  held_ = 0;
}

void TrailingSilence::finish() {
  settle();
  next_.finish();
}

}  // namespace tavik::sound
