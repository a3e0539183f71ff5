// An output span of exactly the size a decoder should fill, with guard bytes before and
// after it in the same allocation, so that a test sees a write outside the span even
// where the sanitizer would not (the guards are inside the buffer).
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tavik::test {

class GuardedOutput {
 public:
  static constexpr size_t kGuard = 16;
  static constexpr uint8_t kGuardByte = 0xA5;  // neither 00h (a fresh ring) nor FFh (slack)

  explicit GuardedOutput(size_t size) : size_(size), bytes_(size + 2 * kGuard, kGuardByte) {}

  std::span<uint8_t> span() { return std::span<uint8_t>(bytes_).subspan(kGuard, size_); }
  // The first `n` bytes of the span, as the decoder left them.
  std::vector<uint8_t> written(size_t n) const {
    const auto from = bytes_.begin() + static_cast<std::ptrdiff_t>(kGuard);
    return std::vector<uint8_t>(from, from + static_cast<std::ptrdiff_t>(n));
  }
  // Every guard byte is as it was made.
  bool guards_intact() const {
    for (size_t i = 0; i < kGuard; ++i)
      if (bytes_[i] != kGuardByte || bytes_[kGuard + size_ + i] != kGuardByte) return false;
    return true;
  }

 private:
  size_t size_;
  std::vector<uint8_t> bytes_;
};

}  // namespace tavik::test
