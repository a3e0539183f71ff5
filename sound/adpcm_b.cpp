/*
 * Register writes set up two separate walks over one memory: byte transfers through the data
 * register, kept in AdpcmMemory, and nibble playback, kept in AdpcmB. Both use the same start,
 * stop and limit registers but have their own pointers, so a transfer does not move the playback
 * position. render() advances a fraction per output sample, calls fetch() to decode a nibble when
 * that fraction overflows, and interpolates between the last two decoded values. Saving and
 * restoring cover both halves and must keep the same field order.
 */
#include "sound/adpcm_b.h"

#include <algorithm>
#include <array>

#include "sound/mixer.h"

namespace tavik::sound {

namespace {

constexpr std::array<int, 8> kStepFactor = {57, 57, 57, 57, 77, 102, 128, 153};
constexpr int kStepFactorShift = 6;  // the factors are in 1/64
constexpr uint32_t kPointerMask = 0x1FFFFFF;
constexpr unsigned kPositionBits = 16;  // log2 of kAdpcmPositionOne
constexpr unsigned kLevelShift = 8;     // 10Bh is a level in 1/256
constexpr uint32_t kSavedPage = 1024;   // the memory is saved as its pages that are not zero
constexpr uint8_t kReadAhead = 2;       // reads that pass before data comes

void set_low(uint16_t& v, uint8_t b) {
  v = static_cast<uint16_t>((v & 0xFF00) | b);
}
void set_high(uint16_t& v, uint8_t b) {
  v = static_cast<uint16_t>((v & 0x00FF) | (b << 8));
}

}  // namespace

// The stop unit is included, so start = stop = 0 with 4-byte units gives 4 bytes, 8 nibbles and a
// result of 8 * 65536 = 524288. The arithmetic is 64-bit because a full range of 32-byte units
// reaches 2^38.
uint64_t adpcm_play_length(uint8_t control, uint8_t mode, uint16_t start, uint16_t stop) {
  using namespace reg;
  const uint64_t unit = adpcm_unit_bytes(mode);
  const uint64_t first = start * unit, end = (stop + uint64_t{1}) * unit;
  if (!(control & kAdpcmMemData) || (control & kAdpcmRepeat) || end <= first) return 0;
  return (end - first) * 2 * kAdpcmPositionOne;
}

// --- the memory interface ----------------------------------------------------------------------

void AdpcmMemory::begin(const Addresses& a, uint8_t dummy_reads) {
  // restart() only sets a flag; the pointer is loaded here, from the address registers as they
  // stand at the next access. The end flag also lasts until then.
  if (!reload_) return;
  pointer_ = a.start * a.unit;
  reload_ = false;
  at_end_ = false;
  dummy_reads_ = dummy_reads;
}

void AdpcmMemory::step(const Addresses& a) {
  ++pointer_;
  // The end is tested before the wrap: when the limit equals stop + 1, wrapping first would set
  // the pointer to 0 and miss the end.
  if (pointer_ == (a.stop + 1u) * a.unit) at_end_ = true;
  if (pointer_ == a.limit * a.unit) pointer_ = 0;
}

void AdpcmMemory::write(const Addresses& a, uint8_t value) {
  begin(a, 0);
  if (at_end_) return;
  bytes_[pointer_ % kAdpcmMemoryBytes] = value;
  step(a);
}

uint8_t AdpcmMemory::read(const Addresses& a) {
  begin(a, kReadAhead);
  // After a restart the first two reads return the old latch without moving the pointer; the third
  // returns the byte at the start address. Past the end, the latch simply repeats.
  if (dummy_reads_ > 0) {
    --dummy_reads_;
  } else if (!at_end_) {
    latch_ = bytes_[pointer_ % kAdpcmMemoryBytes];
    step(a);
  }
  return latch_;
}

void AdpcmMemory::save(StateWriter& w) const {
  w.u32(pointer_);
  w.flag(reload_);
  w.flag(at_end_);
  w.u8(dummy_reads_);
  w.u8(latch_);
  std::vector<uint32_t> pages;
  for (uint32_t at = 0; at < kAdpcmMemoryBytes; at += kSavedPage)
    if (std::any_of(bytes_.begin() + at, bytes_.begin() + at + kSavedPage,
                    [](uint8_t b) { return b != 0; }))
      pages.push_back(at / kSavedPage);
  w.u32(static_cast<uint32_t>(pages.size()));
  for (uint32_t page : pages) {
    w.u32(page);
    w.bytes(std::span(bytes_).subspan(page * kSavedPage, kSavedPage));
  }
}

void AdpcmMemory::restore(StateReader& r) {
  pointer_ = r.u32();
  reload_ = r.flag();
  at_end_ = r.flag();
  dummy_reads_ = StateReader::below(r.u8(), kReadAhead + 1, "the memory's read-ahead");
  latch_ = r.u8();
  // Pages of zeros are left out by save(), so whatever the memory held before must be cleared
  // first.
  std::fill(bytes_.begin(), bytes_.end(), 0);
  int64_t last = -1;  // pages in ascending order
  for (uint32_t n = r.u32(); n > 0; --n) {
    const uint32_t page = StateReader::below(r.u32(), kAdpcmMemoryBytes / kSavedPage, "a page");
    // Strictly ascending order also rejects duplicates, which bounds the loop at 256 pages
    // whatever count was read.
    if (int64_t{page} <= last) throw std::invalid_argument("ADPCM memory pages out of order");
    last = page;
    const std::span<const uint8_t> b = r.bytes(kSavedPage);
    std::copy(b.begin(), b.end(), bytes_.begin() + page * kSavedPage);
  }
}

// --- the player ---------------------------------------------------------------------------------

void AdpcmB::write(unsigned reg, uint8_t value) {
  using namespace sound::reg;
  switch (reg) {
    case kAdpcmControl:
      control_ = value & 0xF9;
      if (control_ & kAdpcmStart) {
        position_ = 0;
        accumulator_ = previous_ = 0;
        step_ = kStepMin;
      }
      if (control_ & kAdpcmMemData) pointer_ = start_ * unit_nibbles();
      // Reset is handled last, so it also cancels a start bit in the same write, though the
      // decoder state set above stays cleared.
      if (control_ & kAdpcmReset)
        control_ = 0;
      else if ((control_ & (kAdpcmStart | kAdpcmMemData)) == kAdpcmMemData)
        memory_.restart();  // ready for the first byte, from the start address
      break;
    case kAdpcmMode:
      pan_type_ = value;
      memory_.restart();
      break;
    case kAdpcmStartLow:
      set_low(start_, value);
      memory_.restart();
      break;
    case kAdpcmStartHigh:
      set_high(start_, value);
      memory_.restart();
      break;
    case kAdpcmStopLow:
      // No restart here: addresses() is built anew for each access, so a new stop address applies
      // to a transfer under way.
      set_low(end_, value);
      break;
    case kAdpcmStopHigh:
      set_high(end_, value);
      break;
    case kAdpcmData:
      if (memory_access(kAdpcmRecord)) memory_.write(addresses(), value);
      break;
    case kAdpcmDeltaNLow:
      set_low(delta_n_, value);
      break;
    case kAdpcmDeltaNHigh:
      set_high(delta_n_, value);
      break;
    case kAdpcmLevel:
      level_ = value;
      break;
    case kAdpcmLimitLow:
      set_low(limit_, value);
      break;
    case kAdpcmLimitHigh:
      set_high(limit_, value);
      break;
    default:
      break;
  }
}

uint8_t AdpcmB::read_memory() {
  // In memory-read mode a read takes the next byte; else it gives what the last one did.
  constexpr uint8_t kReadDirection = 0;
  return memory_access(kReadDirection) ? memory_.read(addresses()) : memory_.latch();
}

void AdpcmB::fetch() {
  const uint32_t u = unit_nibbles();
  if (pointer_ == limit_ * u) pointer_ = 0;
  // For stop unit 0 with 4-byte units this is nibble 7, the last of 8.
  if (pointer_ == (end_ + 1u) * u - 1) {
    if (control_ & reg::kAdpcmRepeat) {
      // The last nibble is skipped: the sample starts over at once.
      pointer_ = start_ * u;
      accumulator_ = 0;
      step_ = kStepMin;
    } else {
      // This nibble is still decoded and heard for one sample.
      control_ &= static_cast<uint8_t>(~reg::kAdpcmStart);
    }
  }
  const uint8_t byte = memory_.byte(pointer_ >> 1);
  // The high nibble of a byte plays first, at the even nibble address.
  const unsigned x = (pointer_ & 1) ? byte & 15 : byte >> 4;
  pointer_ = (pointer_ + 1) & kPointerMask;
  previous_ = accumulator_;
  // The odd multiplier makes code 0 move the value too: at step 127 it adds 127 / 8 = 15, while
  // code 7 adds 15 * 127 / 8 = 238.
  int delta = (static_cast<int>(2 * (x & 7) + 1) * step_) / 8;
  if (x & 8) delta = -delta;
  accumulator_ = clamp16(accumulator_ + delta);
  // The step changes only after the delta has used it. From 127, code 7 gives 127 * 153 >> 6 =
  // 303; code 0 gives 113, which is clamped back to 127.
  step_ = std::clamp(step_ * kStepFactor[x & 7] >> kStepFactorShift, kStepMin, kStepMax);
}

void AdpcmB::render(int* l, int* r, size_t n) {
  // The sample that reaches the end is still heard; the next one stops.
  for (size_t i = 0; i < n && playing(); ++i) {
    // Both terms are below 65536, so one sample crosses at most one nibble boundary and a single
    // fetch() is enough.
    position_ += delta_n_;
    if (position_ >= kAdpcmPositionOne) {
      position_ &= kAdpcmPositionOne - 1;
      fetch();
    }
    // The 64-bit casts keep the products signed; int times the unsigned position would turn
    // negative samples into large positive ones. Halfway from 0 to 238 gives 119, which level 255
    // scales to 118 and each enabled side receives as 59.
    const int64_t mixed = static_cast<int64_t>(previous_) * (kAdpcmPositionOne - position_) +
                          static_cast<int64_t>(accumulator_) * position_;
    const int v = clamp16(static_cast<int>((mixed >> kPositionBits) * level_ >> kLevelShift));
    if (pan_type_ & reg::kAdpcmLeft) l[i] += v >> 1;
    if (pan_type_ & reg::kAdpcmRight) r[i] += v >> 1;
  }
}

void AdpcmB::save(StateWriter& w) const {
  for (uint8_t v : {control_, pan_type_, level_}) w.u8(v);
  for (uint16_t v : {start_, end_, limit_, delta_n_}) w.u16(v);
  w.u32(pointer_);
  w.u32(position_);
  for (int v : {accumulator_, previous_, step_}) w.i32(v);
  memory_.save(w);
}

void AdpcmB::restore(StateReader& r) {
  for (uint8_t* v : {&control_, &pan_type_, &level_}) *v = r.u8();
  for (uint16_t* v : {&start_, &end_, &limit_, &delta_n_}) *v = r.u16();
  pointer_ = StateReader::below(r.u32(), kPointerMask + 1u, "the sample pointer");
  // render() relies on this bound for its single fetch per sample and for interpolation weights
  // that do not go below zero.
  position_ = StateReader::below(r.u32(), kAdpcmPositionOne, "the sample position");
  accumulator_ = StateReader::within(r.i32(), -32768, 32767, "the sample value");
  previous_ = StateReader::within(r.i32(), -32768, 32767, "the sample value");
  step_ = StateReader::within(r.i32(), kStepMin, kStepMax, "the step size");
  memory_.restore(r);
}

}  // namespace tavik::sound
