// Steps that the PLAY5, FMX, MUSIC.COM and BGMDRV handlers (rows 8 to 12 and 21 to 27)
// share.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/catalogue.h"
#include "player/core/messages.h"
#include "player/core/player_state.h"
#include "player/handlers/common_steps.h"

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

// Copies the data PlayerState describes (the whole file, or the entry an archive row
// picked) into a work block of its own, after an empty line, for a driver that copies the
// song from there during its call. The block is also p.st.work_block, for
// release_work_block once the driver has its copy.
inline FarPtr copy_to_work_block(Player& p) {
  const FarPtr block = far_alloc_or_die(p, p.st.data_length);
  p.st.work_block = block;
  print_empty_line(p);
  transfer_to_driver(p, p.st.file_handle, p.st.data_offset, p.st.data_length, block,
                     p.st.file_name.text());
  return block;
}

// A 16-bit word of the open file; bytes past its end read as zero.
inline uint16_t peek_file_word(Player& p, uint32_t pos) {
  const int lo = peek_file_byte(p, p.st.file_handle, pos);
  const int hi = peek_file_byte(p, p.st.file_handle, pos + 1);
  return static_cast<uint16_t>((lo == kNoByte ? 0 : lo) | (hi == kNoByte ? 0 : hi) << 8);
}

}  // namespace tavik
