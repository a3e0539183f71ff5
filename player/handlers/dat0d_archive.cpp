// Row 39: the "0d" .dat archive. The last word of the file is the index size + 16; the
// index is the last (size) bytes of the file, every byte stored XOR 99h: 16-byte records of
// a NUL-terminated name (12 bytes) and the entry's place in the file (32 bits). An entry
// ends where the next begins, so the last record only closes the one before it.
#include <string>
#include <vector>

#include "machine/memory/byte_reader.h"
#include "player/core/messages.h"
#include "player/handlers/common_steps.h"
#include "player/handlers/mmd.h"
#include "player/handlers/mmd_steps.h"
#include "player/handlers/pmd.h"

namespace tavik {

namespace {

constexpr uint16_t kSizeBias = 16;
constexpr uint32_t kRecord = 16;
constexpr size_t kNameBytes = 12;
constexpr size_t kPlaceAt = 12;
constexpr uint8_t kIndexKey = 0x99;

}  // namespace

bool recognise_dat0d_archive(Player& p) {
  return name_has(p, "0d") && name_has(p, ".dat");
}

void handle_dat0d_archive(Player& p) {
  const uint32_t end = p.st.data_length;
  const uint16_t stored = ByteReader(read_file_record(p, end - 2, 2)).u16_at(0);
  // A stored size below the bias, or one larger than the data, leaves no index (rather
  // than one of nearly 64 KB, or one read from before the start of the file).
  const uint16_t size = stored >= kSizeBias && uint32_t{stored} - kSizeBias <= end
                            ? static_cast<uint16_t>(stored - kSizeBias)
                            : 0;
  const uint16_t records = size / kRecord;
  say(p, Msg::kArchive);
  const uint16_t n = p.st.song_number;
  check_song_range(p, n, 1, records > 0 ? records - 1 : 0);

  std::vector<uint8_t> index = read_file_record(p, end - size, size);
  for (uint8_t& b : index) b = static_cast<uint8_t>(b ^ kIndexKey);
  const size_t record = size_t{kRecord} * (n - 1u);
  p.st.data_offset = ByteReader(index).u32_at(record + kPlaceAt);
  p.st.data_length = ByteReader(index).u32_at(record + kRecord + kPlaceAt) - p.st.data_offset;
  const std::string name = ByteReader(index).text_at(record, kNameBytes);
  p.st.file_name = FileName::game_data(name);
  p.st.selected_name.set(name);

  // The letters are tested in upper case, as the games store the names.
  if (name_has(p, ".M") && (name_has(p, "N") || name_has(p, "B"))) load_pmd_song(p);
  if (name_has(p, ".M")) load_mmd_song(p);
  report_unsupported_entry(p);
}

}  // namespace tavik
