// The SSG: three square-wave channels with a shared noise generator and envelope, run at
// the raw step rate (4.5 steps per output sample) as bipolar squares and averaged down to
// the output rate by a 4.5-step box filter over a delayed window of the steps.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "sound/chip_state.h"

namespace tavik::sound {

class Ssg {
 public:
  Ssg();
  void write(unsigned reg, uint8_t value);  // 00h-0Fh
  // The mono contribution for the next `n` output samples: the sum of the three channels.
  void render(int* out, size_t n);

  // The level table by 5-bit index (exposed for tests).
  static int level(unsigned index);
  // The levels of the table, which are also the envelope's steps.
  static constexpr unsigned kLevels = 32;

  void save(StateWriter& w) const;
  void restore(StateReader& r);
  // Channel c's present level, 0 (silent, or both sources off) to 1, for meters.
  float channel_level(int c) const;

 private:
  // Samples rendered at a time: their steps and the window behind them fit the history.
  static constexpr size_t kChunk = 256;
  // Raw steps kept, a power of two above a chunk's steps (9 / 2 per sample) plus the 128
  // the filter looks back.
  static constexpr unsigned kHistory = 2048;

  struct Channel {
    uint16_t counter = 0;
    bool tone = false;
    // Decoded from the registers at each write.
    uint16_t period = 0;
    bool tone_off = false, noise_off = false, use_envelope = false;
    int fixed_level = 0;
    int16_t now = 0;                      // the raw value under the current state
    std::array<int16_t, kHistory> raw{};  // r(k) at k mod kHistory
  };

  // The channels' settings from the registers.
  void decode();
  void render_chunk(int* out, size_t n);
  // Runs the raw steps up to (not including) step `end`.
  void run_steps(uint64_t end);
  // One step, with whatever events fall on it.
  void step();
  // The number of steps from now in which no event changes a channel's raw value: tone
  // flips, noise shifts and envelope steps of channels that cannot be heard do not count.
  uint64_t quiet_steps() const;
  // `k` quiet steps at once: the raw values stay, the counters and states move on.
  void skip(unsigned k);
  void envelope_event();
  int envelope_level() const;
  void refresh_raw();

  std::array<uint8_t, 16> regs_{};
  std::array<Channel, 3> channels_;
  uint8_t noise_period_ = 0;
  uint16_t env_period_ = 0;
  uint8_t noise_counter_ = 0;
  uint32_t lfsr_ = 0;
  uint16_t env_counter_ = 0;
  uint8_t env_step_ = 0;
  bool attack_ = false, alternate_ = false, hold_ = false, holding_ = false;
  uint64_t steps_ = 0;       // raw steps run since reset
  uint64_t loud_until_ = 0;  // one past the last step at which a channel's raw value was not 0
  uint64_t samples_ = 0;     // output samples produced
};

}  // namespace tavik::sound
