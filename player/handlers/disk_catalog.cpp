// Row 38: the disk catalogue "Cat1" and its library. The catalogue (mode 1 from byte 6)
// unpacks to 22-byte records: a name of 11 bytes padded with spaces, three bytes unread,
// the entry's length (16 bits), two bytes unread, and its place in the library less six
// (32 bits). The first record whose byte 0 is 00h ends the list, whose last record only
// closes it. The library is the catalogue's name with "lib" for its last three characters.
#include <optional>
#include <string>
#include <vector>

#include "machine/kernel/machine.h"
#include "machine/memory/byte_reader.h"
#include "player/core/messages.h"
#include "player/handlers/common_steps.h"
#include "player/handlers/lz_unpack.h"
#include "player/handlers/mmd.h"
#include "player/handlers/mmd_steps.h"
#include "player/handlers/pmd.h"

namespace tavik {

namespace {

constexpr uint32_t kDiskCatalogArea = 16384;
constexpr uint32_t kDiskCatalogRecord = 22;
// Mode 1 writes up to the end of its destination's segment, however much the area is
// meant to hold, so the area is a whole segment of which the catalogue is the start.
constexpr uint32_t kUnpackRoom = 0x10000;
constexpr uint16_t kRecordsInArea = kDiskCatalogArea / kDiskCatalogRecord;

constexpr size_t kNameBytes = 11;
constexpr size_t kLengthAt = 14;
constexpr size_t kPlaceAt = 18;
constexpr uint32_t kPlaceBias = 6;  // the data begins this far after the stored place

// The catalogue's name with its last three characters replaced, of the catalogue's source.
FileName library_name(const FileName& catalog) {
  const std::string& text = catalog.text();
  const size_t keep = text.size() >= 3 ? text.size() - 3 : 0;
  return catalog.derived(text.substr(0, keep) + "lib");
}

}  // namespace

bool recognise_disk_catalog(Player& p) {
  return file_bytes_are(p, 0, {0x43, 0x61, 0x74, 0x31});
}

void handle_disk_catalog(Player& p) {
  const FarPtr area = far_alloc_or_die(p, kUnpackRoom);
  lz_unpack(p, packed::kDiskCatalogue, area);
  std::vector<uint8_t> catalog = p.machine().mem.read_vector(area, kDiskCatalogArea);

  // Only records that lie wholly inside the area count.
  uint16_t count = 0;
  while (count < kRecordsInArea && catalog[size_t{count} * kDiskCatalogRecord] != 0) ++count;
  say(p, Msg::kArchive);
  const uint16_t n = p.st.song_number;
  check_song_range(p, n, 1, count > 0 ? count - 1 : 0);

  const size_t record = size_t{kDiskCatalogRecord} * (n - 1u);
  for (size_t i = 0; i < kNameBytes; ++i)
    if (catalog[record + i] == ' ') catalog[record + i] = 0;
  p.st.entry_name.set(ByteReader(catalog).text_at(record, kNameBytes));
  p.st.data_length = ByteReader(catalog).u16_at(record + kLengthAt);
  p.st.data_offset = ByteReader(catalog).u32_at(record + kPlaceAt) + kPlaceBias;

  close_song_file(p);
  far_release(p, area);
  p.st.file_name = library_name(p.st.file_name);
  if (!open_into_handle(p, p.st.file_name)) fail(p, Msg::kNoDiskLib);

  const auto e = [&p](uint32_t k) {
    return peek_file_byte(p, p.st.file_handle, p.st.data_offset + k);
  };
  if (e(5) == 0x00 && e(6) == 0x1A && e(7) == 0x00) load_packed_pmd_song(p);
  if (e(7) != kNoByte && e(7) != 0x00 && e(8) == 0x00 && e(9) == 0x00) load_mmd_song(p);
  if (p.st.entry_name.view().find("_gs") != std::string_view::npos) load_mmd_song(p);

  // Any other entry goes down the chain under its own name, the library open on it.
  p.st.file_name = FileName::game_data(p.st.entry_name.str());
}

}  // namespace tavik
