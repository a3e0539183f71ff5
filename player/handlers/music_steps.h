// Steps that the PLAY5, FMX, MUSIC.COM and BGMDRV handlers (rows 8 to 12 and 21 to 27)
// share.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/catalogue.h"
#include "player/front/messages.h"
#include "player/handlers/common_steps.h"
#include "player/player_state.h"

namespace tavik {

// Catalogue entries of the drivers these rows serve.
inline constexpr int kCatalogueFmx = 3;
inline constexpr int kCatalogueMusic70 = 4;
inline constexpr int kCataloguePlay5 = 6;
inline constexpr int kCataloguePlay5Music = 7;  // the same place, the mark "music"
inline constexpr int kCatalogueMusic60 = 10;
inline constexpr int kCatalogueBgmdrv64 = 12;
inline constexpr int kCatalogueBgmdrv68 = 13;
inline constexpr int kCatalogueMusic68 = 14;

inline std::string display_name_of_entry(int entry) {
  return std::string(catalogue_entry(entry).display_name);
}

// "... のシーケンスデータを確認しました", then the probe of the given entries (any one
// resident will do): the resident line, or the not-resident message and exit 2. Returns
// the first entry found resident.
inline int announce_and_probe_any(Player& p, std::string_view name,
                                  std::initializer_list<int> entries) {
  const std::string text(name);
  say(p, Msg::kSequenceData, text.c_str());
  for (int e : entries) {
    if (entry_resident(p.machine(), catalogue_entry(e))) {
      say(p, Msg::kDriverResident, text.c_str());
      return e;
    }
  }
  fail(p, Msg::kDriverMissing, text.c_str());
}

inline void announce_and_probe_entry(Player& p, int entry) {
  announce_and_probe_any(p, display_name_of_entry(entry), {entry});
}

// Reads `length` bytes of the open file from `pos` through a work block of its own; bytes
// past the end of the file read as zero.
inline std::vector<uint8_t> read_record(Player& p, uint32_t pos, uint16_t length) {
  if (length == 0) return {};
  const FarPtr block = far_alloc_or_die(p, length);
  read_file_at(p, p.st.file_handle, pos, length, block);
  std::vector<uint8_t> bytes = p.machine().mem.read_vector(block, length);
  far_release(p, block);
  return bytes;
}

// A 16-bit word of the open file; bytes past its end read as zero.
inline uint16_t peek_file_word(Player& p, uint32_t pos) {
  const int lo = peek_file_byte(p, p.st.file_handle, pos);
  const int hi = peek_file_byte(p, p.st.file_handle, pos + 1);
  return static_cast<uint16_t>((lo == kNoByte ? 0 : lo) | (hi == kNoByte ? 0 : hi) << 8);
}

// Whether the file holds exactly these bytes from pos on.
inline bool file_bytes_are(Player& p, uint32_t pos, std::span<const uint8_t> expected) {
  for (size_t i = 0; i < expected.size(); ++i)
    if (peek_file_byte(p, p.st.file_handle, pos + static_cast<uint32_t>(i)) != expected[i])
      return false;
  return true;
}
inline bool file_bytes_are(Player& p, uint32_t pos, std::initializer_list<uint8_t> expected) {
  return file_bytes_are(p, pos, std::span<const uint8_t>(expected.begin(), expected.size()));
}

// A name field of a directory record: its bytes up to the first NUL, at most the field.
inline std::string name_field(std::span<const uint8_t> record, size_t at, size_t width) {
  std::string name;
  for (size_t i = at; i < at + width && i < record.size() && record[i] != 0; ++i)
    name.push_back(static_cast<char>(record[i]));
  return name;
}

inline uint16_t word_at(std::span<const uint8_t> b, size_t at) {
  return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}
inline uint32_t dword_at(std::span<const uint8_t> b, size_t at) {
  return uint32_t{word_at(b, at)} | uint32_t{word_at(b, at + 2)} << 16;
}

}  // namespace tavik
