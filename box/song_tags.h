// The tags a render carries, from what the player reported when it started the song: its
// title, composer and arranger lines and its other lines, the game's folder (or the
// archive the song came from) and the song's number.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "player/core/player_report.h"
#include "sound/audio_output.h"

namespace tavik {

// `report` is what the player reported of the song's run; `file` the game file it was
// given, and `number` the song's number in it (0 for a file that is one song).
sound::SongTags song_tags(const PlayerReport& report, const std::filesystem::path& file,
                          uint16_t number);

}  // namespace tavik
