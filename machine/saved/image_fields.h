// The fields of a machine image, little-endian: a writer that builds an image, and a
// reader that checks every length against what remains before it uses it, so that a
// damaged image is refused with a reason and never read past its end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "machine/memory/byte_reader.h"
#include "machine/memory/regs.h"
#include "machine/saved/machine_image.h"

namespace tavik {

// Refuses the image being read.
[[noreturn]] inline void damaged(const std::string& reason) {
  throw MachineImageError(reason, false);
}

class ImageWriter {
 public:
  explicit ImageWriter(size_t reserve) { out_.reserve(reserve); }
  void u8(uint8_t v) { out_.push_back(static_cast<char>(v)); }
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
  void raw(std::string_view s) { out_.append(s); }
  void str(std::string_view s) {
    u32(static_cast<uint32_t>(s.size()));
    raw(s);
  }
  void bytes(const std::vector<uint8_t>& b) {
    str(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
  }
  void regs(const Regs& r) {
    for (uint16_t v : {r.ax, r.bx, r.cx, r.dx, r.si, r.di, r.ds, r.es, r.flags}) u16(v);
  }
  // A section is its tag, the length of its body and the body.
  void begin_section(uint32_t t) {
    u32(t);
    section_at_ = out_.size();
    u32(0);
  }
  void end_section() {
    const uint32_t n = static_cast<uint32_t>(out_.size() - section_at_ - 4);
    for (int i = 0; i < 4; ++i) out_[section_at_ + i] = static_cast<char>(n >> (8 * i));
  }
  std::string& out() { return out_; }

 private:
  std::string out_;
  size_t section_at_ = 0;
};

// Reads fields from a span; every length is checked against what remains before use.
class ImageReader {
 public:
  explicit ImageReader(std::string_view in)
      : in_(std::span(reinterpret_cast<const uint8_t*>(in.data()), in.size())) {}

  size_t remaining() const { return in_.remaining(); }
  bool done() const { return in_.done(); }

  std::string_view take(size_t n) {
    if (n > remaining()) damaged("truncated");
    const std::span<const uint8_t> s = in_.take(n);
    return {reinterpret_cast<const char*>(s.data()), s.size()};
  }
  uint8_t u8() { return whole(in_.u8()); }
  uint16_t u16() { return whole(in_.u16()); }
  uint32_t u32() { return whole(in_.u32()); }
  uint64_t u64() { return whole(in_.u64()); }
  std::string str() { return std::string(take(u32())); }
  std::vector<uint8_t> bytes() {
    std::string_view s = take(u32());
    return std::vector<uint8_t>(s.begin(), s.end());
  }
  bool flag() {
    const uint8_t v = u8();
    if (v > 1) damaged("a flag is neither 0 nor 1");
    return v == 1;
  }
  // A count of elements of at least `min_bytes` each, which must fit in what remains.
  uint32_t count(size_t min_bytes) {
    const uint32_t n = u32();
    if (uint64_t{n} * min_bytes > remaining()) damaged("truncated");
    return n;
  }
  Regs regs() {
    Regs r;
    for (uint16_t* v : {&r.ax, &r.bx, &r.cx, &r.dx, &r.si, &r.di, &r.ds, &r.es, &r.flags})
      *v = u16();
    return r;
  }
  ImageReader section(uint32_t expected, const char* name) {
    if (u32() != expected) damaged(std::string("the ") + name + " section is missing");
    return ImageReader(take(u32()));
  }
  void end(const char* name) {
    if (!done()) damaged(std::string("the ") + name + " section has bytes left over");
  }

 private:
  template <typename T>
  T whole(T value) const {
    if (in_.overran()) damaged("truncated");
    return value;
  }

  ByteReader in_;
};

}  // namespace tavik
