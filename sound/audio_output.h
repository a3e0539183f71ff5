// An output file for rendered samples: WAV or FLAC at the chip's rate or resampled to
// 48,000 or 44,100 Hz; "-" is standard output.
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

#include "sound/audio_sink.h"

namespace tavik::sound {

enum class AudioFormat { kWav, kFlac };

// The rates a render can be written at; the chip's own is first.
inline constexpr uint32_t kOutputRates[] = {55'466, 48'000, 44'100};

class AudioOutput {
 public:
  // Opens `path` (or uses `standard_output` for "-"); throws std::runtime_error with an
  // English reason when the file cannot be created.
  AudioOutput(const std::string& path, std::ostream& standard_output, AudioFormat format,
              uint32_t rate);
  // Writes into `seekable`, a stream that can seek (the sizes are filled in at the end).
  AudioOutput(std::ostream& seekable, AudioFormat format, uint32_t rate);
  ~AudioOutput();
  AudioSink& sink() { return resampler_ ? *resampler_ : *encoder_; }
  // Flushes and completes the file; throws on a write failure.
  void finish();

 private:
  std::unique_ptr<std::ostream> file_;
  std::unique_ptr<AudioSink> encoder_, resampler_;
  std::ostream* stream_ = nullptr;
  std::string path_;

  void open_encoder(AudioFormat format, uint32_t rate, bool seekable);
};

}  // namespace tavik::sound
