/*
 * Joins the output stream, an encoder and, when needed, a resampler into one chain. Both
 * constructors choose the stream and then call open_encoder; callers write samples to sink() and
 * call finish() at the end, which is where stream failures are reported.
 */
#include "sound/audio_output.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "sound/flac_writer.h"
#include "sound/opna.h"
#include "sound/resampler.h"
#include "sound/wav_writer.h"

namespace tavik::sound {

AudioOutput::AudioOutput(const std::string& path, std::ostream& standard_output, AudioFormat format,
                         uint32_t rate)
    : path_(path) {
  const bool seekable = path != "-";
  if (seekable) {
    auto f = std::make_unique<std::ofstream>(path, std::ios::binary | std::ios::trunc);
    if (!*f) throw std::runtime_error("cannot write " + path + ": " + std::strerror(errno));
    file_ = std::move(f);
    stream_ = file_.get();
  } else {
    stream_ = &standard_output;
  }
  open_encoder(format, rate, seekable);
}

AudioOutput::AudioOutput(std::ostream& seekable, AudioFormat format, uint32_t rate)
    : stream_(&seekable), path_("the output") {
  open_encoder(format, rate, true);
}

void AudioOutput::open_encoder(AudioFormat format, uint32_t rate, bool seekable) {
  if (format == AudioFormat::kFlac)
    encoder_ = std::make_unique<FlacWriter>(*stream_, rate, seekable);
  else
    encoder_ = std::make_unique<WavWriter>(*stream_, rate, seekable);
  // The resampler writes into the encoder, so sink() must hand out the resampler whenever there is
  // one.
  if (rate != kOpnaNominalRate) resampler_ = std::make_unique<Resampler>(*encoder_, rate);
}

// Members are destroyed in reverse order, so the encoder goes before the file stream it still
// refers to.
AudioOutput::~AudioOutput() = default;

void AudioOutput::finish() {
  sink().finish();
  if (!*stream_)
    throw std::runtime_error("cannot write " + (path_ == "-" ? "standard output" : path_) + ": " +
                             std::strerror(errno));
}

}  // namespace tavik::sound
