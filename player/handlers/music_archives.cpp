// The MUSIC.COM archives: With-tagged (row 22), disk (row 23), offset-table (row 24) and
// .flk (row 26), which held whole in memory plays on INT 68h.
#include <string>
#include <vector>

#include "common/gateway.h"
#include "machine/memory/byte_reader.h"
#include "player/core/messages.h"
#include "player/handlers/common_steps.h"
#include "player/handlers/music.h"
#include "player/handlers/music_steps.h"
#include "player/handlers/play5.h"

namespace tavik {
namespace {

constexpr uint8_t kWith[] = {0x57, 0x69, 0x74, 0x68};
constexpr uint8_t kMusic68Int = 0x68;
constexpr uint8_t kTakeSong68 = 0x00;  // AL = 01h: the song at DS:SI

bool begins_music60_song(Player& p, uint32_t pos) {
  return file_bytes_are(p, pos, {0x00, 0xC2});
}

[[noreturn]] void not_supported(Player& p) {
  say(p, Msg::kNotSupported, p.st.file_name.c_str());
  close_song_file(p);
  p.exit(1);
}

}  // namespace

// --- With-tagged archive --------------------------------------------------------------

bool recognise_with_archive(Player& p) {
  return file_bytes_are(p, 0, kWith) || file_bytes_are(p, 5, kWith);
}

void handle_with_archive(Player& p) {
  const uint16_t size = peek_file_word(p, kWithIndexSize);
  say(p, Msg::kArchive);
  // The last entry of the index is never selectable; an index without a whole entry
  // beyond it offers none.
  const uint16_t entries = size / kWithEntryBytes;
  const uint16_t n = p.st.song_number;
  check_song_range(p, n, 1, entries > 0 ? static_cast<uint16_t>(entries - 1) : 0);

  const FarPtr block = far_alloc_or_die(p, size);
  p.st.work_block = block;
  read_file_at(p, p.st.file_handle, kWithIndex, size, block);
  const std::vector<uint8_t> stored = p.machine().mem.read_vector(block, size);
  // Unchained: each byte is the stored byte before it XOR the stored byte itself.
  const size_t at = size_t{kWithEntryBytes} * (n - 1u);
  std::vector<uint8_t> entry(kWithEntryBytes);
  for (size_t i = 0; i < kWithEntryBytes; ++i) {
    const size_t k = at + i;
    entry[i] = k == 0 ? kWithFirstByte : static_cast<uint8_t>(stored[k - 1] ^ stored[k]);
  }
  p.st.file_name = FileName::game_data(ByteReader(entry).text_at(0x00, 16));
  p.st.data_offset = kWithIndex + size + ByteReader(entry).u32_at(0x10);
  p.st.data_length = ByteReader(entry).u16_at(0x14);
  release_work_block(p);

  if (begins_music60_song(p, p.st.data_offset)) play_music_int60(p);
  if (file_bytes_are(p, p.st.data_offset, {0x06, 0x00})) play_play5_song(p);
  // Anything else: the walk goes on with the entry in place.
}

// --- disk archive ---------------------------------------------------------------------

bool recognise_disk_archive(Player& p) {
  const int b0 = peek_file_byte(p, p.st.file_handle, 0);
  return b0 != kNoByte && b0 != 0x00 && peek_file_byte(p, p.st.file_handle, 1) == 0x00 &&
         name_has(p, "disk") && !name_has(p, "_");
}

void handle_disk_archive(Player& p) {
  const uint16_t count = peek_file_word(p, p.st.data_offset);
  say(p, Msg::kArchive);
  const uint16_t n = p.st.song_number;
  check_song_range(p, n, 1, count);

  const std::vector<uint8_t> entry =
      read_file_record(p, kDiskDirectory + uint32_t{kDiskEntryBytes} * (n - 1u), kDiskEntryBytes);
  p.st.file_name = FileName::game_data(ByteReader(entry).text_at(0x00, 13));
  p.st.data_length = ByteReader(entry).u16_at(0x0D);
  p.st.data_offset = ByteReader(entry).u32_at(0x0F);
  if (begins_music60_song(p, p.st.data_offset + 1)) ++p.st.data_offset;

  // The entry's name as stored: only upper-case ".WM" entries are songs.
  if (name_has(p, ".WM")) play_music_int60(p);
  not_supported(p);
}

// --- offset-table archive -------------------------------------------------------------

bool recognise_offset_table_archive(Player& p) {
  return peek_file_byte(p, p.st.file_handle, 0xFF) == 0x00 &&
         peek_file_byte(p, p.st.file_handle, 0x101) == 0xC2;
}

void handle_offset_table_archive(Player& p) {
  const std::vector<uint8_t> table = read_file_record(p, 0, kOffsetTableWords * 2);
  auto word = [&](size_t k) { return ByteReader(table).u16_at(2 * k); };
  uint16_t count = 0;
  for (size_t k = 0; k + 1 < kOffsetTableWords; ++k)
    if (word(k) != 0) ++count;

  say(p, Msg::kArchive);
  uint16_t n = p.st.song_number;
  // A single song needs no number.
  if (count == 1)
    n = 1;
  else
    check_song_range(p, n, 1, count);

  // Song n runs from word n-1 to word n, or to the end of the data when word n is 0. An
  // end before the start gives an empty song rather than a wrapped length.
  const uint32_t start = word(n - 1u);
  const uint32_t end = word(n) != 0 ? word(n) : p.st.data_length;
  p.st.data_offset = start;
  p.st.data_length = end > start ? end - start : 0;
  play_music_int60(p);
}

// --- .flk archive ---------------------------------------------------------------------

bool recognise_flk_archive(Player& p) {
  return name_has(p, ".flk");
}

void handle_flk_archive(Player& p) {
  const std::vector<uint8_t> directory = read_file_record(p, 0, kFlkDirectoryBytes);
  auto start_of = [&](size_t k) { return ByteReader(directory).u16_at(kFlkEntryBytes * k); };
  auto in_use = [&](size_t k) { return directory[kFlkEntryBytes * k + 4] != 0; };
  uint16_t count = 0;
  for (size_t k = 0; k < kFlkEntries; ++k)
    if (in_use(k)) ++count;

  say(p, Msg::kArchive);
  const uint16_t n = p.st.song_number;
  check_song_range(p, n, 1, count);

  // The driver plays the song from the archive's image, which with the song's address in
  // it must lie within one segment.
  const uint32_t archive_length = p.st.data_length;
  if (archive_length > kFlkMaxLength) not_supported(p);
  const FarPtr image = far_alloc_or_die(p, archive_length);
  p.st.work_block = image;
  read_file_at(p, p.st.file_handle, 0, archive_length, image);

  const size_t k = n - 1u;
  const uint32_t start = kFlkDirectoryBytes + 16u * start_of(k);
  const bool runs_to_end = k + 1 == kFlkEntries || start_of(k + 1) == 0;
  const uint32_t end = runs_to_end ? archive_length : kFlkDirectoryBytes + 16u * start_of(k + 1);
  p.st.data_offset = start;
  p.st.data_length = end > start ? end - start : 0;
  p.st.file_name = FileName::game_data(ByteReader(directory).text_at(kFlkEntryBytes * k + 4, 12));
  p.st.selected_name.set(p.st.file_name.text());

  if (!name_has(p, ".MLO")) {
    // Not a song for INT 68h: the walk goes on with the entry, without the image.
    release_work_block(p);
    return;
  }

  announce_and_probe(p, kCatalogueMusic68);
  print_empty_line(p);
  // The copy only stops the drivers and reports the song; the driver is handed the song
  // inside the image.
  const FarPtr scratch = far_alloc_or_die(p, p.st.data_length);
  transfer_to_driver(p, p.st.file_handle, p.st.data_offset, p.st.data_length, scratch,
                     p.st.selected_name.view());
  far_release(p, scratch);

  p.drv.regs.segments.ds = image.seg;
  p.drv.regs.input.si = static_cast<uint16_t>(image.off + p.st.data_offset);
  call_driver(p.drv, kMusic68Int, kTakeSong68, 0x01);
  p.exit(0);
}

}  // namespace tavik
