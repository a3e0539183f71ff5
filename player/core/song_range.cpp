/*
 * Ends the run unless low <= n <= high; an empty bank's 1..0 refuses every number.
 */
#include "player/core/song_range.h"

#include "player/core/messages.h"

namespace tavik {

void check_song_range(Player& p, uint16_t n, uint16_t low, uint16_t high) {
  if (n < low || n > high)
    fail(p, Msg::kSongRange, static_cast<unsigned>(low), static_cast<unsigned>(high));
}

}  // namespace tavik
