// Where rendered samples go: 16-bit interleaved stereo frames, then finish() once.
#pragma once

#include <cstdint>
#include <span>

namespace tavik::sound {

class AudioSink {
 public:
  virtual ~AudioSink() = default;
  // `frames` holds left/right pairs.
  virtual void write(std::span<const int16_t> frames) = 0;
  // Flushes everything and completes the file's header where the stream can seek.
  virtual void finish() = 0;
};

}  // namespace tavik::sound
