/*
 * Writes a 44-byte header with maximum sizes at once, appends samples as they arrive, and on
 * finish goes back to put in the real sizes if the stream can seek. That rewrite starts at offset
 * 0, so the WAV must begin where the stream does.
 */
#include "sound/wav_writer.h"

#include <array>
#include <vector>

namespace tavik::sound {

namespace {

void put16(std::vector<char>& b, uint32_t v) {
  b.push_back(static_cast<char>(v & 0xFF));
  b.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void put32(std::vector<char>& b, uint32_t v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}

constexpr uint32_t kHeaderBytes = 44;
constexpr uint32_t kStreaming = 0xFFFFFFFF;

}  // namespace

WavWriter::WavWriter(std::ostream& out, uint32_t rate, bool seekable)
    : out_(out), rate_(rate), seekable_(seekable) {
  header(kStreaming);
}

void WavWriter::header(uint32_t data_bytes) {
  std::vector<char> b;
  b.insert(b.end(), {'R', 'I', 'F', 'F'});
  // The RIFF size leaves out the file's first 8 bytes: 100 data bytes give 136.
  put32(b, data_bytes == kStreaming ? kStreaming : data_bytes + kHeaderBytes - 8);
  b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  put32(b, 16);
  put16(b, 1);  // PCM
  put16(b, 2);
  put32(b, rate_);
  put32(b, rate_ * 4);
  put16(b, 4);
  put16(b, 16);
  b.insert(b.end(), {'d', 'a', 't', 'a'});
  put32(b, data_bytes);
  out_.write(b.data(), static_cast<std::streamsize>(b.size()));
}

void WavWriter::write(std::span<const int16_t> frames) {
  std::vector<char> b;
  b.reserve(frames.size() * 2);
  for (int16_t s : frames) put16(b, static_cast<uint16_t>(s));
  out_.write(b.data(), static_cast<std::streamsize>(b.size()));
  data_bytes_ += b.size();
}

void WavWriter::finish() {
  // Beyond this limit the 32-bit sizes would overflow, so the header keeps its maximum values.
  if (seekable_ && data_bytes_ <= kStreaming - kHeaderBytes) {
    out_.seekp(0);
    header(static_cast<uint32_t>(data_bytes_));
    out_.seekp(0, std::ios::end);
  }
  out_.flush();
}

}  // namespace tavik::sound
