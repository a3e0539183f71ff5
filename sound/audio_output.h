// An output of rendered samples, encoded through libsndfile: WAV (RF64 past 4 GB), FLAC,
// Ogg Vorbis, Ogg Opus or MP3, at the chip's rate or resampled to 48,000 or 44,100 Hz, with
// the song's tags. It writes to a file descriptor that it does not own: a file that can be
// rewritten (its headers are completed at the end) or a stream (a pipe, a FIFO).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "sound/audio_sink.h"

namespace tavik::sound {

enum class AudioFormat { kWav, kFlac, kOgg, kOpus, kMp3 };

// The rates a render can be written at; the chip's own is first.
inline constexpr uint32_t kOutputRates[] = {55'466, 48'000, 44'100};

struct AudioFormatInfo {
  AudioFormat format;
  std::string_view name;       // as --format takes it
  std::string_view extension;  // the one an output of this format is given
  std::string_view shown;      // in messages: "Ogg Opus"
  std::span<const uint32_t>
      rates;  // of kOutputRates, those the encoder takes; the first is the default
};

const AudioFormatInfo& format_info(AudioFormat format);
// By --format's name, or by a file's extension in any letter case (".wav", ".FLAC", ...).
std::optional<AudioFormat> format_named(std::string_view name);
std::optional<AudioFormat> format_of_path(std::string_view path);
// "wav, flac, ogg, opus or mp3", and the extensions in the same way.
std::string format_names();
// The same as a set: "wav,flac,...".
std::string format_set();
std::string format_extensions();
// Whether this system's libsndfile writes the format (MP3 is an option of its build).
bool format_writable(AudioFormat format);

// What a render says about its song, in UTF-8; an empty field is not written.
struct SongTags {
  std::string title, composer, arranger, comment, album, track;
  bool empty() const;
};

// The output could not be written: `error` is the errno where the system gave one (0 when
// the encoder itself failed, with its reason in what()).
struct AudioWriteError : std::runtime_error {
  AudioWriteError(int e, const std::string& why) : std::runtime_error(why), error(e) {}
  int error;
};

class AudioOutput {
 public:
  // Encodes into `fd`. `most_frames` bounds the frames at the chip's rate that will be
  // written: a WAV that may pass 4 GB is written as RF64 (and turned back into a plain WAV
  // at the end when it stayed smaller). Throws AudioWriteError.
  AudioOutput(int fd, bool seekable, AudioFormat format, uint32_t rate, const SongTags& tags,
              uint64_t most_frames);
  ~AudioOutput();
  AudioOutput(const AudioOutput&) = delete;
  AudioOutput& operator=(const AudioOutput&) = delete;
  AudioSink& sink() { return resampler_ ? *resampler_ : *encoder_; }
  // Flushes and completes the file; throws AudioWriteError.
  void finish();

 private:
  std::unique_ptr<AudioSink> encoder_, resampler_;
};

}  // namespace tavik::sound
