// Converts the chip's 166,400/3 Hz to a device rate (48,000 or 44,100 Hz) with the soxr
// library's high-quality filter, without dither so that a render is reproducible, and
// passes the result on to another sink.
#pragma once

#include <cstdint>

#include "sound/audio_sink.h"

typedef struct soxr* soxr_t;

namespace tavik::sound {

class Resampler : public AudioSink {
 public:
  Resampler(AudioSink& next, uint32_t out_rate);
  ~Resampler() override;
  void write(std::span<const int16_t> frames) override;
  void finish() override;

 private:
  void drain(const int16_t* in, size_t frames);
  AudioSink& next_;
  soxr_t soxr_ = nullptr;
};

}  // namespace tavik::sound
