// The four-song bgm archive (row 13): a table of four paragraph numbers, then the songs,
// each a packed FMP3 song that starts four bytes before its paragraph.
#include <array>
#include <cstdint>
#include <vector>

#include "machine/memory/byte_reader.h"
#include "player/core/messages.h"
#include "player/handlers/common_steps.h"
#include "player/handlers/fmp3.h"

namespace tavik {

namespace {

constexpr uint16_t kSongs = 4;
constexpr uint16_t kTableBytes = 2 * kSongs;
// The selected data begins this many bytes before the song's paragraph: the packed
// song's "SLZ1" and size stand there.
constexpr uint32_t kLeadIn = 4;

}  // namespace

bool recognise_bgm_archive(Player& p) {
  return name_has(p, "bgm0") && name_has(p, ".bgm");
}

void handle_bgm_archive(Player& p) {
  say(p, Msg::kArchive);
  const uint16_t n = p.st.song_number;
  check_song_range(p, n, 1, kSongs);

  const std::vector<uint8_t> table = read_file_record(p, 0, kTableBytes);
  std::array<uint32_t, kSongs + 1> start{};
  for (uint16_t k = 0; k < kSongs; ++k) start[k] = uint32_t{ByteReader(table).u16_at(2u * k)} * 16u;
  start[kSongs] = p.st.data_length;

  // A table whose song lies before its own lead-in, runs backwards or points past the
  // end of the file describes no song: the archive is refused rather than read outside.
  const uint32_t from = start[n - 1];
  const uint32_t to = start[n];
  if (from < kLeadIn || to < from || to > p.st.data_length) {
    fail(p, Msg::kNotSupported, p.st.file_name.c_str());
  }
  p.st.data_offset = from - kLeadIn;
  p.st.data_length = to - from + kLeadIn;
  play_fmp3_packed(p, packed::kSlz1);
}

}  // namespace tavik
