// Reading a WAV's chunks in tests: the samples of its data chunk (to the end of the file
// for a stream's open size) and any other chunk by its id.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tavik::test {

inline uint32_t wav_le32(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(s[at + i]);
  return v;
}

// The body of the first chunk `id` ("data", "LIST", ...), or nullopt.
inline std::optional<std::string> wav_chunk(const std::string& wav, const std::string& id) {
  if (wav.size() < 12 || (wav.compare(0, 4, "RIFF") != 0 && wav.compare(0, 4, "RF64") != 0))
    return std::nullopt;
  for (size_t at = 12; at + 8 <= wav.size();) {
    const uint64_t size = wav_le32(wav, at + 4);
    if (wav.compare(at, 4, id) == 0)
      return wav.substr(at + 8, size == 0xFFFFFFFF ? std::string::npos : size);
    at += 8 + size + (size & 1);
  }
  return std::nullopt;
}

inline std::string wav_data(const std::string& wav) {
  return wav_chunk(wav, "data").value_or("");
}

}  // namespace tavik::test
