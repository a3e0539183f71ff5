// The six FM channels as the chip computes them: key state, envelope clock and LFO once
// per sample, then per operator the SSG-type shape check, the envelope tick and the
// phase advance (with vibrato), and only then the outputs from the new phases and levels
// (with tremolo), wired by the algorithms with no delays between operators. Channel 3's
// special mode and composite sine mode, and 29h bit 7 (FM4-6 on), act as on the chip.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "sound/chip_envelope.h"
#include "sound/csm.h"
#include "sound/lfo.h"

namespace tavik::sound {

class StateWriter;
class StateReader;

class ChipFm {
 public:
  static constexpr uint8_t kSixChannels = 0x80;  // 29h bit 7: FM4-6 on
  static constexpr int8_t kStale = -128;

  // `address` is 000h-1FFh (bank 1 adds 100h): 22h, 24h-29h and the FM registers.
  void write(unsigned address, uint8_t value);
  // `n` samples of all six channels, pan-gated and clamped.
  void render(int* l, int* r, size_t n);

  struct Operator {
    ChipEnvelope eg;
    uint32_t phase = 0;  // 20 bits
    uint8_t dt = 0, mul = 0, tl = 0;
    bool am_on = false, key = false;  // AM-ON (60h bit 7); the 28h key bit
    uint16_t fnum = 0;                // the frequency it follows (its own in special mode)
    uint8_t block = 0;
    // The phase increment for the vibrato value `increment_pm`; kStale after a write that
    // changes it.
    uint32_t increment = 0;
    int8_t increment_pm = kStale;
  };
  struct Channel {
    std::array<Operator, 4> op;  // S1, S2, S3, S4
    uint16_t fnum = 0;
    uint8_t block = 0;
    uint8_t feedback = 0, algorithm = 0, ams = 0, pms = 0;
    bool left = true, right = true;
    std::array<int, 2> s1_history{};  // S1's last two outputs, for feedback
  };
  const Channel& channel(int c) const { return channels_[c]; }
  // The slots (bit 0 = S1 ... bit 3 = S4) that 28h holds keyed on channel `c`.
  uint8_t keyed_slots(int c) const;

  void save(StateWriter& w) const;
  void restore(StateReader& r);
  const Lfo& lfo() const { return lfo_; }

 private:
  bool special() const { return (mode_ & Csm::kModeMask) != 0; }
  // The operator's frequency as the channel's registers and the mode give it.
  void refresh_frequency(int c);
  // The phase increment at vibrato value `pm` (0 where the channel takes none).
  static uint32_t increment(const Operator& o, unsigned pms, int pm);
  static void stale(Channel& ch) {
    for (Operator& o : ch.op) o.increment_pm = kStale;
  }
  void sample(int& l, int& r);
  int compute(Channel& ch, unsigned am);

  std::array<Channel, 6> channels_;
  std::array<uint8_t, 2> latch_{};  // each bank's A4h-A6h high byte
  uint8_t special_latch_ = 0;       // ACh-AEh
  std::array<uint16_t, 3> special_fnum_{};
  std::array<uint8_t, 3> special_block_{};
  uint8_t mode_ = 0;  // 27h bits 7-6
  uint8_t channels_on_ = 0;
  Lfo lfo_;
  Csm csm_;
  ChipEgClock clock_;
};

}  // namespace tavik::sound
