/*
 * Turns register writes into sample playback. Writes set addresses, rate and level, fill the
 * memory, or start the channel; render then steps a 16-bit fraction by delta-N and calls fetch for
 * the next nibble when it overflows. Both share the nibble pointer and the control bits, and fetch
 * ends playback by clearing the start bit that render tests.
 */
#include "sound/adpcm_b.h"

#include <algorithm>
#include <array>

#include "sound/mixer.h"

namespace tavik::sound {

namespace {

// Step multipliers in 64ths, indexed by the nibble's magnitude: 57 shrinks the step, 77 and up
// grow it.
constexpr std::array<int, 8> kStepFactor = {57, 57, 57, 57, 77, 102, 128, 153};
constexpr uint32_t kPointerMask = 0x1FFFFFF;

void set_low(uint16_t& v, uint8_t b) {
  v = static_cast<uint16_t>((v & 0xFF00) | b);
}
void set_high(uint16_t& v, uint8_t b) {
  v = static_cast<uint16_t>((v & 0x00FF) | (b << 8));
}

}  // namespace

void AdpcmB::write(unsigned reg, uint8_t value) {
  switch (reg) {
    case 0x00:
      control_ = value & 0xF9;
      if (control_ & kStart) {
        position_ = 0;
        accumulator_ = previous_ = 0;
        step_ = 127;
      }
      // The address is converted here, so the start registers and the RAM type must be set before
      // this write; changing them later does not move the pointer.
      if (control_ & kMemData) pointer_ = start_ * unit_nibbles();
      // Comes last so that a reset wins over a start bit in the same value.
      if (control_ & kReset) control_ = 0;
      break;
    case 0x01:
      pan_type_ = value;
      break;
    case 0x02:
      set_low(start_, value);
      break;
    case 0x03:
      set_high(start_, value);
      break;
    case 0x04:
      set_low(end_, value);
      break;
    case 0x05:
      set_high(end_, value);
      break;
    case 0x08:
      // A memory write: record direction, external memory, not playing.
      if ((control_ & (kStart | kRecord | kMemData)) == (kRecord | kMemData)) {
        memory_[(pointer_ >> 1) % kAdpcmMemoryBytes] = value;
        pointer_ = (pointer_ + 2) & kPointerMask;
      }
      break;
    case 0x09:
      set_low(delta_n_, value);
      break;
    case 0x0A:
      set_high(delta_n_, value);
      break;
    case 0x0B:
      level_ = value;
      break;
    case 0x0C:
      set_low(limit_, value);
      break;
    case 0x0D:
      set_high(limit_, value);
      break;
    default:
      break;
  }
}

void AdpcmB::fetch() {
  const uint32_t u = unit_nibbles();
  if (pointer_ == limit_ * u) pointer_ = 0;
  // The end unit is included: with end 0 and 8 nibbles per unit, this matches at nibble 7.
  if (pointer_ == (end_ + 1u) * u - 1) {
    if (control_ & kRepeat) {
      // The last nibble is skipped: the sample starts over at once.
      pointer_ = start_ * u;
      accumulator_ = 0;
      step_ = 127;
    } else {
      // This nibble is still decoded and heard for one sample.
      control_ &= static_cast<uint8_t>(~kStart);
    }
  }
  const uint8_t byte = memory_[(pointer_ >> 1) % kAdpcmMemoryBytes];
  const unsigned x = (pointer_ & 1) ? byte & 15 : byte >> 4;
  pointer_ = (pointer_ + 1) & kPointerMask;
  previous_ = accumulator_;
  // For nibble 7 at step 127 the delta is 15 * 127 / 8 = 238, and the step then becomes 127 * 153
  // / 64 = 303.
  int delta = (static_cast<int>(2 * (x & 7) + 1) * step_) / 8;
  if (x & 8) delta = -delta;
  accumulator_ = clamp16(accumulator_ + delta);
  step_ = std::clamp(step_ * kStepFactor[x & 7] / 64, 127, 24576);
}

void AdpcmB::render(int* l, int* r, size_t n) {
  // The sample that reaches the end is still heard; the next one stops.
  for (size_t i = 0; i < n && (control_ & kStart); ++i) {
    position_ += delta_n_;
    // Delta-N is at most FFFFh, so one sample never crosses more than one decoded value; at 8000h
    // every second sample fetches.
    if (position_ >= 0x10000) {
      position_ &= 0xFFFF;
      fetch();
    }
    const int64_t mixed = static_cast<int64_t>(previous_) * (0x10000 - position_) +
                          static_cast<int64_t>(accumulator_) * position_;
    const int v = clamp16(static_cast<int>((mixed >> 16) * level_ >> 8));
    if (pan_type_ & 0x80) l[i] += v >> 1;
    if (pan_type_ & 0x40) r[i] += v >> 1;
  }
}

}  // namespace tavik::sound
