/*
 * Converts the chip's 16-bit stereo stream to the requested rate through soxr and hands it to the
 * next sink. Both write and finish go through drain; finish comes last, as it ends soxr's input.
 */
#include "sound/resampler.h"

#include <soxr.h>

#include <stdexcept>
#include <vector>

#include "sound/opna.h"

namespace tavik::sound {

Resampler::Resampler(AudioSink& next, uint32_t out_rate) : next_(next) {
  soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
  io.flags |= SOXR_NO_DITHER;
  soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
  soxr_error_t error = nullptr;
  soxr_ = soxr_create(static_cast<double>(kOpnaRateNumerator) / kOpnaRateDenominator, out_rate, 2,
                      &error, &io, &quality, &runtime);
  if (error) throw std::runtime_error(std::string("cannot start the resampler: ") + error);
}

Resampler::~Resampler() {
  soxr_delete(soxr_);
}

void Resampler::drain(const int16_t* in, size_t frames) {
  std::vector<int16_t> out(2 * (frames + 4096));
  const size_t room = out.size() / 2;
  // A full output buffer may leave more waiting inside soxr, so the loop ends only when a pass
  // makes less than room with the input used up.
  do {
    size_t used = 0, made = 0;
    soxr_error_t error = soxr_process(soxr_, in, frames, &used, out.data(), room, &made);
    if (error) throw std::runtime_error(std::string("the resampler failed: ") + error);
    if (made) next_.write(std::span<const int16_t>(out.data(), 2 * made));
    if (in) {
      in += 2 * used;
      frames -= used;
      if (frames == 0 && made < room) return;
    } else if (made < room) {
      return;  // flushed
    }
  } while (true);
}

void Resampler::write(std::span<const int16_t> frames) {
  drain(frames.data(), frames.size() / 2);
}

// The null input makes soxr flush its delayed tail, which must reach next_ before next_ is
// finished.
void Resampler::finish() {
  drain(nullptr, 0);
  next_.finish();
}

}  // namespace tavik::sound
