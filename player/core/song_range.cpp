#include "player/core/song_range.h"

#include "player/core/messages.h"

namespace tavik {

void check_song_range(Player& p, uint16_t n, uint16_t low, uint16_t high) {
  if (n >= low && n <= high) return;
  p.report.song_range = PlayerReport::SongRange{.low = low, .high = high};
  fail(p, Msg::kSongRange, static_cast<unsigned>(low), static_cast<unsigned>(high));
}

}  // namespace tavik
