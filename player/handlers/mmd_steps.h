// Steps shared by the MMD rows: the opening of a song they unpack themselves, and the
// bounds of an archive's directory.
#pragma once

#include <cstdint>

#include "player/core/player_state.h"

namespace tavik::mmd {

// The opening of the rows that unpack a song into MMD.COM themselves (33 and 36): the
// current file name as selected_name, the newest-version probe, an empty line.
void open_mmd_song(Player& p);

// Whether `length` bytes from pos lie wholly inside the first `end` bytes of the file.
bool lies_within(uint32_t pos, uint32_t length, uint32_t end);
// A directory record that lies outside the data names no entry: the not-supported message
// for the archive itself (the current file name), exit 1.
[[noreturn]] void refuse_archive(Player& p);

}  // namespace tavik::mmd
