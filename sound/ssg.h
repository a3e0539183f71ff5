// The SSG: three square-wave channels with a shared noise generator and envelope, run at
// the raw step rate (4.5 steps per output sample) as bipolar squares and averaged down to
// the output rate by a 4.5-step box filter over a delayed window of the steps.
#pragma once

#include <array>
#include <cstdint>

namespace tavik::sound {

class Ssg {
 public:
  Ssg();
  void write(unsigned reg, uint8_t value);  // 00h-0Fh
  // The mono contribution for the next output sample: the sum of the three channels.
  int render();

  // The level table by 5-bit index (exposed for tests).
  static int level(unsigned index);

 private:
  void step();

  static constexpr unsigned kHistory = 256;  // raw steps kept, a power of two above 128

  std::array<uint8_t, 16> regs_{};
  struct Channel {
    uint16_t counter = 0;
    bool tone = false;
    // Decoded from the registers at each write.
    uint16_t period = 0;
    bool tone_off = false, noise_off = false, use_envelope = false;
    int fixed_level = 0;
    std::array<int16_t, kHistory> raw{};  // r(k) at k mod kHistory
  };
  std::array<Channel, 3> channels_;
  uint8_t noise_period_ = 0;
  uint16_t env_period_ = 0;
  uint8_t noise_counter_ = 0;
  uint32_t lfsr_ = 0;
  uint16_t env_counter_ = 0;
  uint8_t env_step_ = 0;
  bool attack_ = false, alternate_ = false, hold_ = false, holding_ = false;
  uint64_t steps_ = 0;    // raw steps run since reset
  uint64_t samples_ = 0;  // output samples produced
};

}  // namespace tavik::sound
