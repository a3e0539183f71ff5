// Byte tests of the recognisers of rows 13 to 20 and 28 to 32, and the small record
// read their archive handlers share.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "player/handlers/common_steps.h"
#include "player/player_state.h"

namespace tavik {

// The bytes of the open file from `pos` on are exactly `expected` (a peek past the end
// never matches).
inline bool file_bytes_equal(Player& p, uint32_t pos, std::initializer_list<uint8_t> expected) {
  for (uint8_t b : expected) {
    if (peek_file_byte(p, p.st.file_handle, pos) != b) return false;
    ++pos;
  }
  return true;
}

// `length` bytes of the open file from `pos`, read through a work block of its own with
// read_file_at; bytes past the end of the file read as zero.
inline std::vector<uint8_t> read_file_record(Player& p, uint32_t pos, uint16_t length) {
  const FarPtr block = far_alloc_or_die(p, length);
  read_file_at(p, p.st.file_handle, pos, length, block);
  std::vector<uint8_t> bytes = p.machine().mem.read_vector(block, length);
  far_release(p, block);
  return bytes;
}

// A little-endian number inside such a record.
inline uint16_t record16(const std::vector<uint8_t>& r, size_t at) {
  return static_cast<uint16_t>(r.at(at) | (r.at(at + 1) << 8));
}
inline uint32_t record32(const std::vector<uint8_t>& r, size_t at) {
  return uint32_t{record16(r, at)} | (uint32_t{record16(r, at + 2)} << 16);
}

// The NUL-terminated name at the start of a record, at most `width` bytes.
inline std::string record_name(const std::vector<uint8_t>& r, size_t width) {
  std::string name;
  for (size_t i = 0; i < width && i < r.size() && r[i] != 0; ++i)
    name.push_back(static_cast<char>(r[i]));
  return name;
}

}  // namespace tavik
