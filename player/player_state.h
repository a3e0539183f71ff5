// The player's state: everything one run of `tavik` works on, in one context object.
// Handlers communicate through it; ending the program throws (Program::exit).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "common/gateway.h"
#include "machine/far_ptr.h"
#include "machine/program.h"

namespace tavik {

// A fixed-size text area holding a NUL-terminated CP932 text. The DOS sizes are kept for
// what is printed; the areas are larger so that real host paths and names fit, and every
// store is cut at the capacity, so nothing can overrun.
template <size_t N>
struct TextArea {
  std::array<char, N> bytes{};
  TextArea() = default;
  explicit TextArea(std::string_view init) { set(init); }
  void set(std::string_view s) {
    size_t n = s.size() < N - 1 ? s.size() : N - 1;
    for (size_t i = 0; i < n; ++i) bytes[i] = s[i];
    bytes[n] = '\0';
  }
  std::string_view view() const { return std::string_view(bytes.data()); }
  std::string str() const { return std::string(view()); }
};

inline constexpr size_t kNameArea = 260;  // entry_name, selected_name (DOS: 12)
inline constexpr size_t kTextArea = 260;  // text_buffer, title_text (DOS: 41, 42)

struct PlayerState {
  int file_handle = -1;  // the open song (or companion) file; -1 when closed
  uint32_t data_offset = 0;
  uint32_t data_length = 0;
  // The current file name: the lower-cased first argument, or an entry's name that an
  // archive handler put in its place.
  std::string file_name;
  uint16_t song_number = 0;  // value of the second argument, 0 when missing

  FarPtr work_block;
  FarPtr work_ptr;
  uint16_t aux_seg = 0, aux_off = 0;
  FarPtr near_block;
  int16_t counter_i = 0, counter_j = 0, counter_k = 0;
  uint16_t scratch_a = 0, scratch_b = 0, scratch_c = 0;

  TextArea<kNameArea> entry_name{"         : "};
  TextArea<kNameArea> selected_name{"         : "};
  TextArea<kTextArea> text_buffer{"                                        "};
  TextArea<kTextArea> text_buffer2{"                                        "};
  TextArea<kTextArea> title_text{"                                         "};
  int tree_file = -1;  // the song file opened again for the tree decoder's byte reads
};

// One run of the player: the program, its register block and its state.
struct Player {
  Program& program;
  DriverAccess drv;
  PlayerState st;
  // The chain rows that took the file, in the order the walk reached them (an archive's
  // row, then the row that took its entry); for tools that watch a run.
  std::vector<int> rows_taken;

  explicit Player(Program& p) : program(p), drv{p.machine} {}
  Machine& machine() { return program.machine; }
  [[noreturn]] void exit(int code) { program.exit(code); }
};

}  // namespace tavik
