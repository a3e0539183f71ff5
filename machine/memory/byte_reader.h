// Little-endian fields of a byte image (a file, a record, a saved machine, a fuzz input),
// bounded by it: no read reaches outside the image. Fields at a place read what lies
// there and zero for any byte past the end; the cursor reads do the same and remember
// that they ran short, for callers that refuse a short image.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace tavik {

class ByteReader {
 public:
  explicit ByteReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  size_t size() const { return bytes_.size(); }

  // --- fields at a place ------------------------------------------------------------------
  uint8_t u8_at(size_t at) const { return at < bytes_.size() ? bytes_[at] : 0; }
  uint16_t u16_at(size_t at) const { return static_cast<uint16_t>(u8_at(at) | u8_at(at + 1) << 8); }
  uint32_t u32_at(size_t at) const { return uint32_t{u16_at(at)} | uint32_t{u16_at(at + 2)} << 16; }
  // The bytes from `at` up to the first NUL, at most `width`, never past the end.
  std::string text_at(size_t at, size_t width) const {
    std::string text;
    for (size_t i = at; i < bytes_.size() && i - at < width && bytes_[i] != 0; ++i)
      text.push_back(static_cast<char>(bytes_[i]));
    return text;
  }
  // Whether the bytes from `at` are exactly `expected`, all of them inside the image.
  bool bytes_are(size_t at, std::span<const uint8_t> expected) const {
    if (at > bytes_.size() || expected.size() > bytes_.size() - at) return false;
    return std::equal(expected.begin(), expected.end(),
                      bytes_.begin() + static_cast<std::ptrdiff_t>(at));
  }

  // --- the cursor ---------------------------------------------------------------------------
  size_t position() const { return at_; }
  size_t remaining() const { return bytes_.size() - std::min(at_, bytes_.size()); }
  bool done() const { return remaining() == 0; }
  // Whether a read wanted more than was left.
  bool overran() const { return overran_; }

  uint8_t u8() { return static_cast<uint8_t>(advance(1) ? u8_at(at_ - 1) : 0); }
  uint16_t u16() {
    const uint16_t lo = u8();
    return static_cast<uint16_t>(lo | u8() << 8);
  }
  uint32_t u32() {
    const uint32_t lo = u16();
    return lo | uint32_t{u16()} << 16;
  }
  uint64_t u64() {
    const uint64_t lo = u32();
    return lo | uint64_t{u32()} << 32;
  }
  // The next n bytes, or what is left of them.
  std::span<const uint8_t> take(size_t n) {
    const size_t from = std::min(at_, bytes_.size());
    const size_t got = std::min(n, remaining());
    if (got < n) overran_ = true;
    at_ = from + got;
    return bytes_.subspan(from, got);
  }
  // Everything after the cursor.
  std::span<const uint8_t> rest() const { return bytes_.subspan(std::min(at_, bytes_.size())); }

 private:
  bool advance(size_t n) {
    if (n > remaining()) {
      overran_ = true;
      at_ = bytes_.size();
      return false;
    }
    at_ += n;
    return true;
  }

  std::span<const uint8_t> bytes_;
  size_t at_ = 0;
  bool overran_ = false;
};

}  // namespace tavik
