#include "player/handlers/mmd_steps.h"

#include <algorithm>

#include "machine/machine.h"
#include "player/core/messages.h"
#include "player/handlers/common_steps.h"

namespace tavik::mmd {

bool bytes_at(Player& p, uint32_t pos, std::initializer_list<uint8_t> expected) {
  for (uint8_t b : expected)
    if (peek_file_byte(p, p.st.file_handle, pos++) != b) return false;
  return true;
}

std::vector<uint8_t> read_span(Player& p, uint32_t pos, uint16_t length) {
  std::vector<uint8_t> out(length, 0);
  if (length == 0) return out;
  const FarPtr block = far_alloc_or_die(p, length);
  const uint16_t got = read_file_at_counted(p, p.st.file_handle, pos, length, block);
  const std::vector<uint8_t> read = p.machine().mem.read_vector(block, got);
  std::copy(read.begin(), read.end(), out.begin());
  far_release(p, block);
  return out;
}

bool lies_within(uint32_t pos, uint32_t length, uint32_t end) {
  return pos <= end && length <= end - pos;
}

void refuse_archive(Player& p) {
  say(p, Msg::kNotSupported, p.st.file_name.c_str());
  close_song_file(p);
  p.exit(1);
}

uint8_t byte_at(std::span<const uint8_t> b, size_t at) {
  return at < b.size() ? b[at] : 0;
}

uint16_t word_at(std::span<const uint8_t> b, size_t at) {
  return static_cast<uint16_t>(byte_at(b, at) | byte_at(b, at + 1) << 8);
}

uint32_t dword_at(std::span<const uint8_t> b, size_t at) {
  return uint32_t{word_at(b, at)} | uint32_t{word_at(b, at + 2)} << 16;
}

std::string text_at(std::span<const uint8_t> b, size_t at, size_t max) {
  std::string out;
  for (size_t i = 0; i < max && at + i < b.size() && b[at + i] != 0; ++i)
    out.push_back(static_cast<char>(b[at + i]));
  return out;
}

}  // namespace tavik::mmd
