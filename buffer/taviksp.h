// The resident song buffer program as a DOS program of the machine, and its INT 78h
// service routine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "machine/kernel/machine.h"
#include "machine/kernel/program.h"

namespace tavik {

void taviksp_main(Program& program);

// The native routine behind INT 78h; `instance` is the resident copy's PSP segment,
// where its state lives.
void taviksp_service(Machine& m, uint16_t instance, uint8_t int_no, Regs& r);
inline constexpr std::string_view kTavikspRoutine = "taviksp";

// --- the resident copy, inside its own block (its PSP segment) ---------------------------
// 80h: the identification record (count byte 11h, "taviksp ver.1.2e", NUL); INT 7Ah
// points at its first character. 100h: the service's state. 200h: the service routine,
// where INT 78h points.
inline constexpr uint16_t kTavikspIdRecord = 0x0080;
inline constexpr uint16_t kTavikspMark = 0x0081;
inline constexpr uint16_t kTavikspState = 0x0100;
inline constexpr uint16_t kTavikspEntryPoint = 0x0200;
inline constexpr std::string_view kTavikspIdText = "taviksp ver.1.2e";
// The largest buffer: 4095 paragraphs, 65,520 bytes.
inline constexpr uint16_t kTavikspMaxParagraphs = 0x0FFF;

// The layout of the service's state in guest memory (little-endian words).
struct TavikspStateLayout {
  uint16_t buffer_segment;
  uint16_t buffer_paragraphs;
  uint16_t saved_78_off, saved_78_seg;
  uint16_t saved_7a_off, saved_7a_seg;
  uint16_t own_psp;
  uint16_t reserved;
};
static_assert(offsetof(TavikspStateLayout, buffer_segment) == 0);
static_assert(offsetof(TavikspStateLayout, buffer_paragraphs) == 2);
static_assert(offsetof(TavikspStateLayout, saved_78_off) == 4);
static_assert(offsetof(TavikspStateLayout, saved_7a_off) == 8);
static_assert(offsetof(TavikspStateLayout, own_psp) == 12);
static_assert(sizeof(TavikspStateLayout) == 16);

// A typed view of the state of the resident copy whose PSP is `psp`.
class TavikspState {
 public:
  TavikspState(Memory& mem, uint16_t psp) : mem_(mem), base_(psp, kTavikspState) {}

  uint16_t buffer_segment() const { return word(offsetof(TavikspStateLayout, buffer_segment)); }
  uint16_t buffer_paragraphs() const {
    return word(offsetof(TavikspStateLayout, buffer_paragraphs));
  }
  FarPtr saved_vector_78() const { return far(offsetof(TavikspStateLayout, saved_78_off)); }
  FarPtr saved_vector_7a() const { return far(offsetof(TavikspStateLayout, saved_7a_off)); }
  uint16_t own_psp() const { return word(offsetof(TavikspStateLayout, own_psp)); }

  void set_buffer(uint16_t segment, uint16_t paragraphs) {
    set_word(offsetof(TavikspStateLayout, buffer_segment), segment);
    set_word(offsetof(TavikspStateLayout, buffer_paragraphs), paragraphs);
  }
  void set_saved_vectors(FarPtr v78, FarPtr v7a) {
    set_far(offsetof(TavikspStateLayout, saved_78_off), v78);
    set_far(offsetof(TavikspStateLayout, saved_7a_off), v7a);
  }
  void set_own_psp(uint16_t psp) { set_word(offsetof(TavikspStateLayout, own_psp), psp); }

 private:
  uint16_t word(size_t at) const { return mem_.read16(base_ + static_cast<uint16_t>(at)); }
  FarPtr far(size_t at) const { return FarPtr(word(at + 2), word(at)); }
  void set_word(size_t at, uint16_t v) { mem_.write16(base_ + static_cast<uint16_t>(at), v); }
  void set_far(size_t at, FarPtr p) {
    set_word(at, p.off);
    set_word(at + 2, p.seg);
  }

  Memory& mem_;
  FarPtr base_;
};

// The size rule: the decimal argument (a number above 65,535 counts as 65,535; a sign
// negates in 16 bits), in paragraphs; 0 and anything from 4095 up give 4095.
uint16_t taviksp_paragraphs(std::string_view argument);

}  // namespace tavik
