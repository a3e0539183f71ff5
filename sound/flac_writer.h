// A 16-bit stereo FLAC stream through libFLAC. On a stream that can seek, the stream
// information block is completed at the end (length and checksum).
#pragma once

#include <FLAC/stream_encoder.h>

#include <cstdint>
#include <ostream>

#include "sound/audio_sink.h"

namespace tavik::sound {

class FlacWriter : public AudioSink {
 public:
  FlacWriter(std::ostream& out, uint32_t rate, bool seekable);
  ~FlacWriter() override;
  void write(std::span<const int16_t> frames) override;
  void finish() override;

  std::ostream& stream() { return out_; }
  bool seekable() const { return seekable_; }

 private:
  std::ostream& out_;
  bool seekable_;
  FLAC__StreamEncoder* encoder_ = nullptr;
  bool finished_ = false;
};

}  // namespace tavik::sound
