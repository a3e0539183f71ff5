// A 16-bit stereo PCM WAV file. On a stream that cannot seek (standard output) the
// sizes in the header are left at their streaming maximum.
#pragma once

#include <cstdint>
#include <ostream>

#include "sound/audio_sink.h"

namespace tavik::sound {

class WavWriter : public AudioSink {
 public:
  WavWriter(std::ostream& out, uint32_t rate, bool seekable);
  void write(std::span<const int16_t> frames) override;
  void finish() override;

 private:
  void header(uint32_t data_bytes);
  std::ostream& out_;
  uint32_t rate_;
  bool seekable_;
  uint64_t data_bytes_ = 0;
};

}  // namespace tavik::sound
