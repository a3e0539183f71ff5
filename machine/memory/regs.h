// The register set that goes into and comes back from a software interrupt.
#pragma once

#include <cstdint>

namespace tavik {

struct Regs {
  uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0;
  uint16_t ds = 0, es = 0;
  uint16_t flags = 0x0202;  // IF set, as after a normal entry

  static constexpr uint16_t kCarry = 0x0001;

  uint8_t al() const { return static_cast<uint8_t>(ax & 0xFF); }
  uint8_t ah() const { return static_cast<uint8_t>(ax >> 8); }
  void set_al(uint8_t v) { ax = static_cast<uint16_t>((ax & 0xFF00) | v); }
  void set_ah(uint8_t v) { ax = static_cast<uint16_t>((ax & 0x00FF) | (v << 8)); }
  uint8_t bl() const { return static_cast<uint8_t>(bx & 0xFF); }
  uint8_t bh() const { return static_cast<uint8_t>(bx >> 8); }
  bool carry() const { return (flags & kCarry) != 0; }
  void set_carry(bool on) {
    flags = static_cast<uint16_t>(on ? (flags | kCarry) : (flags & ~kCarry));
  }
};

}  // namespace tavik
