// A little-endian layout writer for building game files in tests: append and put-at of
// 8-, 16- and 32-bit numbers, raw and fixed-width texts, padding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>
#include <vector>

namespace tavik::test {

class ByteWriter {
 public:
  ByteWriter() = default;
  explicit ByteWriter(std::vector<uint8_t> start) : v_(std::move(start)) {}

  // --- appending ---------------------------------------------------------------------
  ByteWriter& u8(uint8_t x);
  ByteWriter& u16(uint16_t x);  // little-endian
  ByteWriter& u32(uint32_t x);
  ByteWriter& bytes(std::span<const uint8_t> b);
  ByteWriter& bytes(std::initializer_list<uint8_t> b);
  ByteWriter& str(std::string_view s);   // the text's bytes, no NUL
  ByteWriter& cstr(std::string_view s);  // the text's bytes and a NUL
  // Exactly `width` bytes: the text cut there, or followed by `fill` bytes.
  ByteWriter& fixed(std::string_view s, size_t width, uint8_t fill = 0);
  ByteWriter& pad(size_t count, uint8_t value = 0);
  // Pads up to `size` bytes (nothing when already that long).
  ByteWriter& pad_to(size_t size, uint8_t value = 0);

  // --- writing at a position (the data grows with zero bytes when it is shorter) ------
  ByteWriter& put8(size_t at, uint8_t x);
  ByteWriter& put16(size_t at, uint16_t x);
  ByteWriter& put32(size_t at, uint32_t x);
  ByteWriter& put(size_t at, std::span<const uint8_t> b);
  ByteWriter& put_str(size_t at, std::string_view s);

  size_t size() const { return v_.size(); }
  const std::vector<uint8_t>& data() const { return v_; }
  std::vector<uint8_t> take() { return std::move(v_); }
  operator std::span<const uint8_t>() const { return v_; }

 private:
  void grow(size_t end);
  std::vector<uint8_t> v_;
};

// Little-endian words as byte vectors, and the reading side for checks.
std::vector<uint8_t> le16(uint16_t x);
std::vector<uint8_t> le32(uint32_t x);
uint16_t get16(std::span<const uint8_t> b, size_t at);
uint32_t get32(std::span<const uint8_t> b, size_t at);

// The parts one after another.
std::vector<uint8_t> concat(std::initializer_list<std::span<const uint8_t>> parts);

// `size` filler bytes that all have the high nibble `high` (their low nibbles from an
// xorshift stream that starts at `state`): bytes of a range that a format's own tests
// keep clear of every mark they look for.
std::vector<uint8_t> nibble_filler(size_t size, uint32_t state, uint8_t high);

// Where entry i's data starts in an archive that holds every entry's data back to back,
// in entry order, from `first` on.
template <class Entry>
uint32_t data_start_of(const std::vector<Entry>& entries, size_t i, size_t first) {
  size_t at = first;
  for (size_t k = 0; k < i; ++k) at += entries[k].data.size();
  return static_cast<uint32_t>(at);
}

}  // namespace tavik::test
