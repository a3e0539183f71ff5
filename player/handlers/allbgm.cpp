// The allbgm pair (rows 14 and 15): allbgm.dat holds 117 plain songs back to back, and
// the index allbgm.hed names each with its position. Only the index is played from.
#include <cstdint>
#include <string>
#include <vector>

#include "machine/memory/byte_reader.h"
#include "player/core/messages.h"
#include "player/handlers/common_steps.h"
#include "player/handlers/fmp3.h"

namespace tavik {

namespace {

constexpr uint16_t kSongs = 117;
// AllbgmEntry: a 16-byte NUL-terminated name, then the song's position in allbgm.dat.
constexpr uint16_t kEntryBytes = 20;
constexpr size_t kNameBytes = 16;
constexpr size_t kPositionAt = 16;

// The data file's name: the index's name with its last three characters replaced. It
// has the index's source: a path when the user named the index, a plain name at most when
// the index came from game data.
FileName data_file_name(const FileName& index_name) {
  const std::string& text = index_name.text();
  return index_name.derived(text.substr(0, text.size() - 3) + "dat");
}

}  // namespace

bool recognise_allbgm_data(Player& p) {
  return name_has(p, "allbgm.dat");
}

void handle_allbgm_data(Player& p) {
  say(p, Msg::kArchive);
  fail(p, Msg::kCallAllbgmHed);
}

bool recognise_allbgm_index(Player& p) {
  return name_has(p, "allbgm.hed");
}

void handle_allbgm_index(Player& p) {
  say(p, Msg::kArchive);
  const uint16_t n = p.st.song_number;
  check_song_range(p, n, 1, kSongs);

  // Records n and n + 1: the song's name and where it begins, and where the next begins.
  const std::vector<uint8_t> records =
      read_file_record(p, uint32_t{kEntryBytes} * (n - 1u), 2 * kEntryBytes);
  close_song_file(p);

  const FileName data_name = data_file_name(p.st.file_name);
  const uint32_t begin = ByteReader(records).u32_at(kPositionAt);
  const uint32_t end = ByteReader(records).u32_at(kEntryBytes + kPositionAt);
  p.st.data_offset = begin;
  p.st.data_length = end - begin;
  p.st.file_name = FileName::game_data(ByteReader(records).text_at(0, kNameBytes));

  if (!open_into_handle(p, data_name)) fail(p, Msg::kNoAllbgmDat);
  play_fmp3_plain(p);
}

}  // namespace tavik
