// Row 40: the DLB archive, "DLB" 1Ah. Bytes 4 to L - 1 (the index, L bytes with the
// header) and the entries' data are stored inverted; the word at 12 is L. Index records
// of 16 bytes follow the header: a name padded with spaces, the entry's length (16 bits at
// 12), two bytes unread. The data of the records lie one after another from L. Only a
// file whose name holds ".dlb" has its song inverted back after the copy (the loaders
// decide that by the current file name, which stays the archive's).
#include <string>
#include <string_view>
#include <vector>

#include "machine/memory/byte_reader.h"
#include "player/core/messages.h"
#include "player/handlers/common_steps.h"
#include "player/handlers/mmd.h"
#include "player/handlers/mmd_steps.h"
#include "player/handlers/pmd.h"

namespace tavik {

namespace {

constexpr uint32_t kHeader = 16;
constexpr size_t kIndexSizeAt = 12;
constexpr size_t kInvertedFrom = 4;
constexpr uint32_t kRecord = 16;
constexpr size_t kNameBytes = 12;
constexpr size_t kSpacesIn = 11;  // spaces among these become NULs
constexpr size_t kLengthAt = 12;

bool has(std::string_view name, std::string_view text) {
  return name.find(text) != std::string_view::npos;
}

}  // namespace

bool recognise_inverted_dlb(Player& p) {
  return file_bytes_are(p, 0, {0x44, 0x4C, 0x42, 0x1A});
}

void handle_inverted_dlb(Player& p) {
  const uint16_t size =
      static_cast<uint16_t>(~ByteReader(read_file_record(p, 0, kHeader)).u16_at(kIndexSizeAt));
  std::vector<uint8_t> index = read_file_record(p, 0, size);
  p.st.data_offset = size;
  for (size_t i = kInvertedFrom; i < index.size(); ++i)
    index[i] = static_cast<uint8_t>(index[i] ^ 0xFF);

  say(p, Msg::kArchive);
  const uint16_t n = p.st.song_number;
  // An index longer than the data holds no songs.
  const uint16_t records = size <= p.st.data_length ? size / kRecord : 0;
  check_song_range(p, n, 1, records >= 2 ? records - 2 : 0);

  uint32_t offset = size;
  for (uint16_t k = 1; k < n; ++k) offset += ByteReader(index).u16_at(kRecord * k + kLengthAt);
  const size_t record = size_t{kRecord} * n;
  p.st.data_offset = offset;
  p.st.data_length = ByteReader(index).u16_at(record + kLengthAt);
  for (size_t i = 0; i < kSpacesIn; ++i)
    if (index[record + i] == ' ') index[record + i] = 0;
  const std::string name = ByteReader(index).text_at(record, kNameBytes);
  p.st.selected_name.set(name);

  if (has(name, ".MMD")) load_mmd_song(p);
  if (has(name, ".M")) load_pmd_song(p);
  report_unsupported_entry(p);
}

}  // namespace tavik
