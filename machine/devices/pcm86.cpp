#include "machine/devices/pcm86.h"

#include <algorithm>

namespace tavik {

unsigned Pcm86::frame_bytes(uint8_t format) {
  const unsigned sides = ((format & kLeft) ? 1 : 0) + ((format & kRight) ? 1 : 0);
  return sides * ((format & kEightBit) ? 1 : 2);
}

uint64_t Pcm86::step() const {
  return uint64_t{kRateBase} * kRateNumerator[state_.control & kRateMask];
}

void Pcm86::restore(const State& s) {
  state_ = s;
  state_.head %= kFifoBytes;
  state_.count = std::min(state_.count, kFifoBytes);
  state_.phase %= kClockPeriod;
}

uint8_t Pcm86::read(Port port, uint64_t now) {
  advance_to(now);
  switch (port) {
    case kVolume: {
      uint8_t v = 0;
      if (state_.count == kFifoBytes) v |= kFull;
      if (state_.count == 0) v |= kEmpty;
      // High in the second half of each frame period.
      if (running() && state_.phase >= kClockPeriod / 2) v |= kSampleClock;
      return v;
    }
    case kControl:
      return static_cast<uint8_t>((state_.control & ~kIrqFlag) | (state_.irq ? kIrqFlag : 0));
    case kFormat:
      return state_.format;
    case kData:
      return 0;  // recording is not modelled: playback reads 0
    case kMute:
      return state_.mute;
  }
  return 0xFF;
}

void Pcm86::write(Port port, uint8_t value, uint64_t now) {
  advance_to(now);
  switch (port) {
    case kVolume:
      state_.volume = value;
      if ((value & kVolumeSelectMask) == kVolumePcm) {
        state_.attenuation = value & 15;
        if (sink_ != nullptr) sink_->pcm_attenuation(now, state_.attenuation);
      }
      return;
    case kControl: {
      const bool was_running = running();
      // Bit 4 written as 0 acknowledges the interrupt; written as 1 it changes nothing.
      if (!(value & kIrqFlag)) state_.irq = false;
      if (value & kReset) state_.count = state_.head = 0;
      state_.control = value;
      if (running() && !was_running) state_.phase = 0;  // the first frame a period from now
      if (!running() && was_running) output(now, 0, 0);
      return;
    }
    case kFormat:
      if (state_.control & kIrqEnable)
        state_.threshold = value;
      else
        state_.format = value;
      return;
    case kData:
      if (state_.count < kFifoBytes) {
        state_.fifo[(state_.head + state_.count) % kFifoBytes] = value;
        ++state_.count;
      }
      return;
    case kMute:
      state_.mute = value;
      return;
  }
}

uint8_t Pcm86::pop() {
  const uint8_t b = state_.fifo[state_.head];
  state_.head = (state_.head + 1) % kFifoBytes;
  --state_.count;
  return b;
}

void Pcm86::output(uint64_t at, int16_t left, int16_t right) {
  if (left == state_.left && right == state_.right) return;
  state_.left = left;
  state_.right = right;
  if (sink_ != nullptr) sink_->pcm_output(at, left, right);
}

void Pcm86::take_frame(uint64_t at) {
  const unsigned bytes = frame_bytes(state_.format);
  if (bytes == 0) return;  // a format with no side plays and takes nothing
  if (state_.count < bytes) {
    output(at, 0, 0);  // run dry: the DAC outputs silence
  } else {
    const bool eight = state_.format & kEightBit;
    // Samples are signed; 16-bit ones come high byte first, and left before right.
    auto sample = [&] {
      const int high = static_cast<int8_t>(pop());
      return static_cast<int16_t>(eight ? high * 256 : high * 256 + pop());
    };
    const int16_t l = (state_.format & kLeft) ? sample() : 0;
    const int16_t r = (state_.format & kRight) ? sample() : 0;
    output(at, l, r);
  }
  if ((state_.control & kIrqEnable) && state_.count < threshold_bytes()) state_.irq = true;
}

void Pcm86::advance_to(uint64_t now) {
  if (now <= state_.mark) return;
  const uint64_t elapsed = now - state_.mark;
  if (!running() || frame_bytes(state_.format) == 0) {
    state_.mark = now;
    return;
  }
  const uint64_t inc = step();
  uint64_t frames = (state_.phase + elapsed * inc) / kClockPeriod;
  const uint64_t start = state_.mark, phase = state_.phase;
  state_.phase = (phase + elapsed * inc) % kClockPeriod;
  state_.mark = now;
  for (uint64_t j = 1; j <= frames; ++j) {
    // Frame j is due on the first clock at which the count reaches j periods.
    const uint64_t at = start + (j * kClockPeriod - phase + inc - 1) / inc;
    const bool idle =
        state_.count < frame_bytes(state_.format) && (state_.irq || !(state_.control & kIrqEnable));
    take_frame(at);
    // Once dry with nothing left to raise, every further frame is the same silence.
    if (idle) break;
  }
}

uint64_t Pcm86::next_event() const {
  const unsigned bytes = frame_bytes(state_.format);
  if (!running() || state_.irq || !(state_.control & kIrqEnable) || bytes == 0) return kNoEvent;
  const uint32_t n = threshold_bytes();
  // The frame after which the FIFO holds fewer than n bytes (a dry FIFO raises at once).
  uint64_t k = 1;
  if (state_.count >= n) k = (state_.count - n) / bytes + 1;
  const uint64_t inc = step();
  return state_.mark + (k * kClockPeriod - state_.phase + inc - 1) / inc;
}

}  // namespace tavik
