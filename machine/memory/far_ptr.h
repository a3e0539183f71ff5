// Real-mode addresses. A far address is segment:offset; a linear address is the 20-bit
// physical place it names. They are distinct types so that the two are never mixed up,
// and all segment arithmetic and the 1 MiB bound live here.
#pragma once

#include <compare>
#include <cstdint>

namespace tavik {

inline constexpr uint32_t kMemorySize = 1u << 20;  // 1 MiB, A20 off
inline constexpr uint32_t kAddressMask = kMemorySize - 1;

struct Linear {
  uint32_t value = 0;  // always below kMemorySize

  constexpr Linear() = default;
  constexpr explicit Linear(uint32_t v) : value(v & kAddressMask) {}
  constexpr Linear operator+(uint32_t delta) const { return Linear(value + delta); }
  constexpr auto operator<=>(const Linear&) const = default;
};

struct FarPtr {
  uint16_t seg = 0;
  uint16_t off = 0;

  constexpr FarPtr() = default;
  constexpr FarPtr(uint16_t s, uint16_t o) : seg(s), off(o) {}

  // segment * 16 + offset, wrapped to 20 bits (FFFF:0010 is 0).
  constexpr Linear linear() const { return Linear(uint32_t{seg} * 16u + off); }
  // Offset arithmetic wraps within the 64 KB segment, as on the CPU.
  constexpr FarPtr operator+(uint16_t delta) const {
    return FarPtr(seg, static_cast<uint16_t>(off + delta));
  }
  constexpr bool is_null() const { return seg == 0 && off == 0; }
  constexpr auto operator<=>(const FarPtr&) const = default;
};

// A paragraph-aligned segment value for a linear address (rounded down).
constexpr uint16_t segment_of(Linear a) {
  return static_cast<uint16_t>(a.value >> 4);
}

}  // namespace tavik
