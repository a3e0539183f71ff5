// The bytes of the chip's saved state: little-endian fields written and read in one
// order. A reader refuses what is truncated or out of range with std::invalid_argument,
// so a damaged state never reaches the units.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace tavik::sound {

class StateWriter {
 public:
  void u8(uint8_t v) { out_.push_back(v); }
  void flag(bool v) { u8(v ? 1 : 0); }
  void u16(uint16_t v) {
    u8(static_cast<uint8_t>(v));
    u8(static_cast<uint8_t>(v >> 8));
  }
  void u32(uint32_t v) {
    u16(static_cast<uint16_t>(v));
    u16(static_cast<uint16_t>(v >> 16));
  }
  void u64(uint64_t v) {
    u32(static_cast<uint32_t>(v));
    u32(static_cast<uint32_t>(v >> 32));
  }
  void i32(int v) { u32(static_cast<uint32_t>(v)); }
  void bytes(std::span<const uint8_t> b) { out_.insert(out_.end(), b.begin(), b.end()); }
  std::vector<uint8_t>& out() { return out_; }

 private:
  std::vector<uint8_t> out_;
};

class StateReader {
 public:
  explicit StateReader(std::span<const uint8_t> in) : in_(in) {}
  uint8_t u8() {
    need(1);
    return in_[at_++];
  }
  bool flag() { return below(u8(), 2, "a flag") != 0; }
  uint16_t u16() { return static_cast<uint16_t>(u8() | u8() << 8); }
  uint32_t u32() { return u16() | uint32_t{u16()} << 16; }
  uint64_t u64() { return u32() | uint64_t{u32()} << 32; }
  int i32() { return static_cast<int>(u32()); }
  std::span<const uint8_t> bytes(size_t n) {
    need(n);
    const std::span<const uint8_t> s = in_.subspan(at_, n);
    at_ += n;
    return s;
  }
  bool done() const { return at_ == in_.size(); }
  // `v` when it is below `limit`; else the state is refused, naming `what`.
  template <typename T>
  static T below(T v, uint64_t limit, const char* what) {
    if (static_cast<uint64_t>(v) >= limit)
      throw std::invalid_argument(std::string(what) + " out of range in the chip's state");
    return v;
  }
  static int within(int v, int lo, int hi, const char* what) {
    if (v < lo || v > hi)
      throw std::invalid_argument(std::string(what) + " out of range in the chip's state");
    return v;
  }

 private:
  void need(size_t n) const {
    if (in_.size() - at_ < n) throw std::invalid_argument("the chip's state is truncated");
  }
  std::span<const uint8_t> in_;
  size_t at_ = 0;
};

}  // namespace tavik::sound
