// The player's state: everything one run of `tavik` works on, in one context object.
// Handlers communicate through it; ending the program throws (Program::exit).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/gateway.h"
#include "machine/kernel/program.h"
#include "machine/memory/far_ptr.h"
#include "player/core/player_report.h"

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

// A name the player may open, with where it came from. The user's own first argument may
// be any path; a name taken from game data (an entry's name, an index record) or built
// from one opens only as a plain name in the current directory. A name is made with its
// source stated, and a name built from another keeps the other's source.
class FileName {
 public:
  enum class Source : uint8_t { kUsersArgument, kGameData };

  FileName() = default;  // empty, and held to the rule for game data
  static FileName users_argument(std::string text) {
    return FileName(std::move(text), Source::kUsersArgument);
  }
  static FileName game_data(std::string text) {
    return FileName(std::move(text), Source::kGameData);
  }
  // Another text with this name's source: a companion named after this one.
  FileName derived(std::string text) const { return FileName(std::move(text), source_); }

  const std::string& text() const { return text_; }
  const char* c_str() const { return text_.c_str(); }
  Source source() const { return source_; }
  bool is_users_argument() const { return source_ == Source::kUsersArgument; }
  bool contains(std::string_view part) const { return text_.find(part) != std::string::npos; }

 private:
  FileName(std::string text, Source source) : text_(std::move(text)), source_(source) {}
  std::string text_;
  Source source_ = Source::kGameData;
};

// What the name areas hold before any name was put there.
inline constexpr std::string_view kNoName = "         : ";
inline constexpr size_t kNameArea = 260;  // entry_name, selected_name (DOS: 12)
inline constexpr size_t kTextArea = 260;  // text_buffer, title_text (DOS: 41, 42)

struct PlayerState {
  int file_handle = -1;  // the open song (or companion) file; -1 when closed
  uint32_t data_offset = 0;
  uint32_t data_length = 0;
  // The current file name: the lower-cased first argument, or an entry's name that an
  // archive handler put in its place (game data from then on).
  FileName file_name;
  uint16_t song_number = 0;  // value of the second argument, 0 when missing

  FarPtr work_block;
  uint16_t aux_seg = 0, aux_off = 0;

  TextArea<kNameArea> entry_name{kNoName};
  TextArea<kNameArea> selected_name{kNoName};
  TextArea<kTextArea> text_buffer{"                                        "};
  TextArea<kTextArea> title_text{"                                         "};
  int tree_file = -1;  // the song file opened again for the tree decoder's byte reads
};

// One run of the player: the program, its register block and its state.
struct Player {
  Program& program;
  DriverAccess drv;
  PlayerState st;
  PlayerReport report;  // what the run did, for tools that watch it

  explicit Player(Program& p) : program(p), drv{p.machine} {}
  Machine& machine() { return program.machine; }
  [[noreturn]] void exit(int code) { program.exit(code); }
};

}  // namespace tavik
