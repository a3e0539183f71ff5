// The 86 board's PCM output on the synthesiser's side: the values its DAC holds, with
// the machine times they start at, turned into samples at the chip's rate and added to
// the chip's output at the board's volume.
//
// The board mixes the DAC with the chip's output in its analogue circuit, and no ratio
// for that is documented: a full-scale DAC sample is taken as the chip's full scale
// (1:1), and the board's PCM attenuation (0-15) as the linear factor (15 - v) / 15. Both
// are the board model's choice, not measured facts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

namespace tavik::sound {

class StateWriter;
class StateReader;

class PcmDac {
 public:
  static constexpr int kFullScale = 1;  // output units per DAC unit at no attenuation
  static constexpr unsigned kAttenuationSteps = 15;
  static constexpr uint64_t kClocksPerSample = 144;  // master clocks of one chip sample

  // From master clock `at` (counted from this synthesiser's sample 0) the DAC holds
  // (left, right). Calls come in time order.
  void hold(uint64_t at, int16_t left, int16_t right);
  // From master clock `at` the board attenuates the PCM by `attenuation` (0-15).
  void set_attenuation(uint64_t at, uint8_t attenuation);
  // What waits takes effect at once, from the next sample (the chip's time stands still).
  void settle();
  // Adds the next `n` samples to the sums: each is the mean of what the DAC held over
  // the sample's master clocks, times the board's factor.
  void render(int* l, int* r, size_t n);

  // True while the DAC holds 0 and no change is waiting: render() adds nothing.
  bool silent() const { return left_ == 0 && right_ == 0 && events_.empty(); }
  uint64_t samples() const { return samples_; }
  // Keeps the count of samples in step with the chip's (a chip restored or made anew).
  void set_samples(uint64_t samples) { samples_ = samples; }

  void save(StateWriter& w) const;
  void restore(StateReader& r);

 private:
  struct Event {
    uint64_t at;
    int16_t left, right;
    int8_t attenuation;  // -1 for a value change
  };
  void apply(const Event& e);

  std::deque<Event> events_;
  int16_t left_ = 0, right_ = 0;
  uint8_t attenuation_ = 0;  // the board's power-up value is taken as 0 until written
  uint64_t samples_ = 0;
};

}  // namespace tavik::sound
