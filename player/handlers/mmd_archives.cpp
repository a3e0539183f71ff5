// Rows 33 to 35: the fixed 13-song archive (packed songs unpacked into MMD.COM), and the
// dlb and lbx archives, whose entries go to MMD.COM or PMD.COM.
#include <array>
#include <string>
#include <vector>

#include "machine/memory/byte_reader.h"
#include "player/core/messages.h"
#include "player/handlers/common_steps.h"
#include "player/handlers/lz_unpack.h"
#include "player/handlers/mmd.h"
#include "player/handlers/mmd_steps.h"
#include "player/handlers/pmd.h"

namespace tavik {

namespace {

// The fixed 13-song archive: song k runs from kStarts[k - 1] to the next start (the last
// song to the end of the data); the word just before a song is its packing mark, 1 for a
// mode 7 song.
constexpr std::array<uint16_t, 13> kStarts = {0x0022, 0x1CF0, 0x2642, 0x358A, 0x3EB8,
                                              0x5158, 0x5836, 0x72E5, 0x7C8B, 0x8502,
                                              0xA0FE, 0xCA6F, 0xD43D};
constexpr uint16_t kArchiveSongs = kStarts.size();

// dlb: "dlb" at 3, the song count at 16h, 21-byte entries from 18h: a NUL-terminated name
// of 13 bytes, the song's file offset (32 bits), its length (16 bits), two bytes unread.
constexpr uint32_t kDlbCount = 0x16;
constexpr uint32_t kDlbDirectory = kDlbDirectoryLayout.first;
constexpr uint16_t kDlbEntryBytes = kDlbDirectoryLayout.record;
constexpr size_t kDlbName = 13;
constexpr size_t kDlbOffset = 0x0D;
constexpr size_t kDlbLength = 0x11;

// lbx: the song count (16 bits) and the directory's file offset (32 bits) in the last six
// bytes of the data; 20-byte entries: a name of 12 bytes padded with spaces, the song's
// file offset (32 bits), its length (16 bits), two bytes unread.
constexpr uint16_t kLbxTail = 6;
constexpr uint16_t kLbxEntryBytes = 20;
constexpr size_t kLbxName = 12;
constexpr size_t kLbxSpacesIn = 11;  // spaces among these become NULs
constexpr size_t kLbxOffset = 0x0C;
constexpr size_t kLbxLength = 0x10;

// The entry's name becomes the current file name and selected_name.
void take_entry_name(Player& p, const std::string& name) {
  p.st.file_name = FileName::game_data(name);
  p.st.selected_name.set(name);
}

}  // namespace

// --- row 33 ------------------------------------------------------------------------------

bool recognise_mmd_13_archive(Player& p) {
  return file_bytes_are(p, 0, {0x0F, 0x00, 0xCE, 0x1C});
}

void handle_mmd_13_archive(Player& p) {
  say(p, Msg::kArchive);
  const uint16_t n = p.st.song_number;
  check_song_range(p, n, 1, kArchiveSongs);
  const uint32_t begin = kStarts[n - 1u];
  const uint32_t end = n < kArchiveSongs ? kStarts[n] : p.st.data_length;
  p.st.data_offset = begin;
  // The last song runs to the end of the data; data that ends before it begins holds none.
  p.st.data_length = end > begin ? end - begin : 0;

  mmd::open_mmd_song(p);
  const bool mode7 = file_bytes_are(p, begin - 2, {0x01, 0x00});
  const FarPtr buffer = mmd_song_buffer(p);
  if (!mode7) fail(p, Msg::kUnsupportedLz);
  lz_unpack(p, packed::kBankSong, buffer);
  start_mmd_song(p, buffer);
}

// --- row 34 ------------------------------------------------------------------------------

bool recognise_dlb_archive(Player& p) {
  return file_bytes_are(p, 3, {0x64, 0x6C, 0x62});
}

void handle_dlb_archive(Player& p) {
  const uint16_t count = ByteReader(read_file_record(p, kDlbCount, 2)).u16_at(0);
  say(p, Msg::kArchive);
  const uint16_t n = p.st.song_number;
  check_song_range(p, n, 1, count);

  const uint32_t record = kDlbDirectory + uint32_t{kDlbEntryBytes} * (n - 1u);
  if (!mmd::lies_within(record, kDlbEntryBytes, p.st.data_length)) mmd::refuse_archive(p);
  const std::vector<uint8_t> entry = read_file_record(p, record, kDlbEntryBytes);
  p.st.data_offset = ByteReader(entry).u32_at(kDlbOffset);
  p.st.data_length = ByteReader(entry).u16_at(kDlbLength);
  take_entry_name(p, ByteReader(entry).text_at(0, kDlbName));

  if (name_has(p, ".mmd")) load_mmd_song(p);
  if (name_has(p, ".mmm")) load_pmd_song(p);
  report_unsupported_entry(p);
}

// --- row 35 ------------------------------------------------------------------------------

bool recognise_lbx_archive(Player& p) {
  return name_has(p, ".lbx");
}

void handle_lbx_archive(Player& p) {
  const std::vector<uint8_t> tail = read_file_record(p, p.st.data_length - kLbxTail, kLbxTail);
  const uint16_t count = ByteReader(tail).u16_at(0);
  const uint32_t directory = ByteReader(tail).u32_at(2);
  say(p, Msg::kArchive);
  const uint16_t n = p.st.song_number;
  check_song_range(p, n, 1, count);

  const uint32_t record = directory + uint32_t{kLbxEntryBytes} * (n - 1u);
  if (record < directory || !mmd::lies_within(record, kLbxEntryBytes, p.st.data_length))
    mmd::refuse_archive(p);
  std::vector<uint8_t> entry = read_file_record(p, record, kLbxEntryBytes);
  p.st.data_offset = ByteReader(entry).u32_at(kLbxOffset);
  p.st.data_length = ByteReader(entry).u16_at(kLbxLength);
  for (size_t i = 0; i < kLbxSpacesIn; ++i)
    if (entry[i] == ' ') entry[i] = 0;
  take_entry_name(p, ByteReader(entry).text_at(0, kLbxName));

  const uint32_t at = p.st.data_offset;
  if (file_bytes_are(p, at, {0x00, 0x1A, 0x00})) load_pmd_song(p);
  if (file_bytes_are(p, at + 3, {0x00, 0x00}) && file_bytes_are(p, at + 8, {0x00}))
    load_mmd_song(p);
  report_unsupported_entry(p);
}

}  // namespace tavik
