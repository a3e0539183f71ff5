/*
 * Builds byte vectors for tests one little-endian field at a time. Appending calls add at the end,
 * while put calls overwrite at an offset and grow the data first when it is too short; both return
 * the writer for chaining. The writer's wider numbers are made of narrower writes, so their byte
 * order is settled in u16 and put16. The free functions make or check such data without a writer.
 */
#include "tests/builders/bytes.h"

#include <algorithm>
#include <stdexcept>

namespace tavik::test {

ByteWriter& ByteWriter::u8(uint8_t x) {
  v_.push_back(x);
  return *this;
}

ByteWriter& ByteWriter::u16(uint16_t x) {
  v_.push_back(static_cast<uint8_t>(x & 0xFF));
  v_.push_back(static_cast<uint8_t>(x >> 8));
  return *this;
}

ByteWriter& ByteWriter::u32(uint32_t x) {
  u16(static_cast<uint16_t>(x & 0xFFFF));
  return u16(static_cast<uint16_t>(x >> 16));
}

ByteWriter& ByteWriter::bytes(std::span<const uint8_t> b) {
  v_.insert(v_.end(), b.begin(), b.end());
  return *this;
}

ByteWriter& ByteWriter::bytes(std::initializer_list<uint8_t> b) {
  v_.insert(v_.end(), b.begin(), b.end());
  return *this;
}

ByteWriter& ByteWriter::str(std::string_view s) {
  for (char c : s) v_.push_back(static_cast<uint8_t>(c));
  return *this;
}

ByteWriter& ByteWriter::cstr(std::string_view s) {
  str(s);
  return u8(0);
}

// With width 5, "AB" gives 2 text bytes and 3 of fill; with width 4, "ABCDEF" gives 4 and none.
// The min keeps the unsigned subtraction from wrapping.
ByteWriter& ByteWriter::fixed(std::string_view s, size_t width, uint8_t fill) {
  str(s.substr(0, width));
  return pad(width - std::min(width, s.size()), fill);
}

ByteWriter& ByteWriter::pad(size_t count, uint8_t value) {
  v_.insert(v_.end(), count, value);
  return *this;
}

ByteWriter& ByteWriter::pad_to(size_t size, uint8_t value) {
  if (v_.size() < size) v_.resize(size, value);
  return *this;
}

// Only ever lengthens, so a put inside the data leaves the size as it is.
void ByteWriter::grow(size_t end) {
  if (v_.size() < end) v_.resize(end, 0);
}

ByteWriter& ByteWriter::put8(size_t at, uint8_t x) {
  grow(at + 1);
  v_[at] = x;
  return *this;
}

ByteWriter& ByteWriter::put16(size_t at, uint16_t x) {
  put8(at, static_cast<uint8_t>(x & 0xFF));
  return put8(at + 1, static_cast<uint8_t>(x >> 8));
}

ByteWriter& ByteWriter::put32(size_t at, uint32_t x) {
  put16(at, static_cast<uint16_t>(x & 0xFFFF));
  return put16(at + 2, static_cast<uint16_t>(x >> 16));
}

ByteWriter& ByteWriter::put(size_t at, std::span<const uint8_t> b) {
  grow(at + b.size());
  for (size_t i = 0; i < b.size(); ++i) v_[at + i] = b[i];
  return *this;
}

ByteWriter& ByteWriter::put_str(size_t at, std::string_view s) {
  grow(at + s.size());
  for (size_t i = 0; i < s.size(); ++i) v_[at + i] = static_cast<uint8_t>(s[i]);
  return *this;
}

std::vector<uint8_t> le16(uint16_t x) {
  return {static_cast<uint8_t>(x & 0xFF), static_cast<uint8_t>(x >> 8)};
}

std::vector<uint8_t> le32(uint32_t x) {
  return {static_cast<uint8_t>(x & 0xFF), static_cast<uint8_t>((x >> 8) & 0xFF),
          static_cast<uint8_t>((x >> 16) & 0xFF), static_cast<uint8_t>(x >> 24)};
}

uint16_t get16(std::span<const uint8_t> b, size_t at) {
  if (at + 2 > b.size()) throw std::out_of_range("get16 past the end of the data");
  return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

// One of the two get16 calls throws when fewer than four bytes remain, so there is no check here.
uint32_t get32(std::span<const uint8_t> b, size_t at) {
  return uint32_t{get16(b, at)} | (uint32_t{get16(b, at + 2)} << 16);
}

std::vector<uint8_t> concat(std::initializer_list<std::span<const uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (auto p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// high needs a clear low nibble, since the two are OR-ed. State 1 steps to 0x42021, so with high
// 0x50 the first byte is 0x51. State 0 stays 0, which makes the bytes all equal high.
std::vector<uint8_t> nibble_filler(size_t size, uint32_t state, uint8_t high) {
  std::vector<uint8_t> out(size);
  uint32_t x = state;
  for (auto& b : out) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<uint8_t>(high | (x & 0x0F));
  }
  return out;
}

}  // namespace tavik::test
