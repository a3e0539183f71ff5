/*
 * Encodes 16-bit stereo to FLAC through libFLAC's stream interface. The constructor registers
 * three callbacks with this object as their data, and through it they reach the output stream;
 * write passes samples to the encoder, which calls back when it has bytes ready. finish must come
 * after the last write.
 */
#include "sound/flac_writer.h"

#include <stdexcept>
#include <vector>

namespace tavik::sound {

namespace {

FlacWriter& self(void* data) {
  return *static_cast<FlacWriter*>(data);
}

FLAC__StreamEncoderWriteStatus on_write(const FLAC__StreamEncoder*, const FLAC__byte buffer[],
                                        size_t bytes, uint32_t, uint32_t, void* data) {
  std::ostream& out = self(data).stream();
  out.write(reinterpret_cast<const char*>(buffer), static_cast<std::streamsize>(bytes));
  return out ? FLAC__STREAM_ENCODER_WRITE_STATUS_OK : FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
}

FLAC__StreamEncoderSeekStatus on_seek(const FLAC__StreamEncoder*, FLAC__uint64 offset, void* data) {
  FlacWriter& w = self(data);
  // Reporting seeking as unsupported lets libFLAC carry on with a pipe, leaving the header values
  // it would have filled in at the end.
  if (!w.seekable()) return FLAC__STREAM_ENCODER_SEEK_STATUS_UNSUPPORTED;
  w.stream().seekp(static_cast<std::streamoff>(offset));
  return w.stream() ? FLAC__STREAM_ENCODER_SEEK_STATUS_OK : FLAC__STREAM_ENCODER_SEEK_STATUS_ERROR;
}

FLAC__StreamEncoderTellStatus on_tell(const FLAC__StreamEncoder*, FLAC__uint64* offset,
                                      void* data) {
  FlacWriter& w = self(data);
  if (!w.seekable()) return FLAC__STREAM_ENCODER_TELL_STATUS_UNSUPPORTED;
  // tellp gives -1 on a failed stream, which must not reach the unsigned offset.
  std::streamoff at = w.stream().tellp();
  if (at < 0) return FLAC__STREAM_ENCODER_TELL_STATUS_ERROR;
  *offset = static_cast<FLAC__uint64>(at);
  return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
}

}  // namespace

FlacWriter::FlacWriter(std::ostream& out, uint32_t rate, bool seekable)
    : out_(out), seekable_(seekable), encoder_(FLAC__stream_encoder_new()) {
  if (!encoder_) throw std::runtime_error("cannot start the FLAC encoder");
  FLAC__stream_encoder_set_channels(encoder_, 2);
  FLAC__stream_encoder_set_bits_per_sample(encoder_, 16);
  FLAC__stream_encoder_set_sample_rate(encoder_, rate);
  FLAC__stream_encoder_set_compression_level(encoder_, 5);
  // Initialising already writes the stream header through on_write, so the stream reference must
  // be set by now. The encoder keeps this pointer, so the object must stay at its address.
  if (FLAC__stream_encoder_init_stream(encoder_, on_write, on_seek, on_tell, nullptr, this) !=
      FLAC__STREAM_ENCODER_INIT_STATUS_OK) {
    // The destructor does not run when a constructor throws, so the encoder is released here.
    FLAC__stream_encoder_delete(encoder_);
    throw std::runtime_error("cannot start the FLAC encoder");
  }
}

FlacWriter::~FlacWriter() {
  if (!finished_) FLAC__stream_encoder_finish(encoder_);
  FLAC__stream_encoder_delete(encoder_);
}

void FlacWriter::write(std::span<const int16_t> frames) {
  // libFLAC takes each sample as a 32-bit integer, whatever the bit depth.
  std::vector<FLAC__int32> wide(frames.begin(), frames.end());
  // The count is per channel: 8 interleaved values are 4 frames.
  if (!FLAC__stream_encoder_process_interleaved(encoder_, wide.data(),
                                                static_cast<uint32_t>(wide.size() / 2)))
    throw std::runtime_error("the FLAC encoder failed");
}

void FlacWriter::finish() {
  // Set before the call so that the destructor does not finish a second time if this throws.
  finished_ = true;
  if (!FLAC__stream_encoder_finish(encoder_)) throw std::runtime_error("the FLAC encoder failed");
  out_.flush();
}

}  // namespace tavik::sound
