// Rows 1 to 3: the music.bin song archive and the LIB archive, in front of FMP.COM.
#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include "machine/kernel/machine.h"
#include "machine/memory/byte_reader.h"
#include "player/core/messages.h"
#include "player/handlers/common_steps.h"
#include "player/handlers/fmp.h"
#include "player/handlers/pmd.h"

namespace tavik {

namespace {

// LIB: "LIB" at 4, the entry count at 10, the directory of 16-byte records at 16, the data
// at 16 × N + 32.
constexpr uint32_t kLibCount = 10;
constexpr uint32_t kLibDirectory = kLibDirectoryLayout.first;
constexpr uint32_t kLibRecord = kLibDirectoryLayout.record;
constexpr uint32_t kLibDataGap = 32;
constexpr size_t kLibNameBytes = 12;
constexpr size_t kLibLength = 12;

bool music_bin_named(Player& p) {
  return name_has(p, "music.bin");
}

// After an archive picked its entry: the FMP test on it. A song plays; anything else goes
// down the chain from row 5, which rows 2 to 4 leave alone once data_offset is not 0.
void entry_to_fmp(Player& p) {
  if (fmp_song_loaded(p)) play_fmp_song(p);
}

}  // namespace

bool recognise_music_bin_24(Player& p) {
  return p.st.data_offset == 0 && music_bin_named(p) &&
         file_bytes_are(p, 0, {0x18, 0x00, 0xA0, 0x0D});
}

bool recognise_music_bin_35(Player& p) {
  return p.st.data_offset == 0 && music_bin_named(p) &&
         file_bytes_are(p, 0, {0x23, 0x00, 0x03, 0x11});
}

void handle_music_bin(Player& p) {
  const uint16_t songs = ByteReader(read_file_record(p, 0, 2)).u16_at(0);
  const std::vector<uint8_t> header = read_file_record(p, 0, 2u + 2u * songs);
  say(p, Msg::kArchive);
  const uint16_t n = p.st.song_number;
  check_song_range(p, n, 1, songs);
  uint32_t offset = 2u + 2u * songs;
  for (uint16_t k = 1; k < n; ++k) offset += ByteReader(header).u16_at(2u * k);
  p.st.data_offset = offset;
  p.st.data_length = ByteReader(header).u16_at(2u * n);
  entry_to_fmp(p);
}

bool recognise_lib_archive(Player& p) {
  return p.st.data_offset == 0 && file_bytes_are(p, 4, {0x4C, 0x49, 0x42});
}

void handle_lib_archive(Player& p) {
  const uint16_t entries = ByteReader(read_file_record(p, kLibCount, 2)).u16_at(0);
  say(p, Msg::kArchive);
  const uint16_t n = p.st.song_number;
  check_song_range(p, n, 1, entries);

  // Only the records up to the chosen one are needed.
  const std::vector<uint8_t> directory = read_file_record(p, kLibDirectory, kLibRecord * n);
  uint32_t offset = kLibRecord * entries + kLibDataGap;
  for (uint16_t k = 0; k + 1 < n; ++k)
    offset += ByteReader(directory).u32_at(kLibRecord * k + kLibLength);
  const size_t record = size_t{kLibRecord} * (n - 1u);
  p.st.data_offset = offset;
  p.st.data_length = ByteReader(directory).u32_at(record + kLibLength);

  std::string name;
  for (size_t i = 0; i < kLibNameBytes && directory[record + i] != 0; ++i)
    name.push_back(static_cast<char>(directory[record + i]));
  p.st.text_buffer.set(name);
  p.st.file_name = FileName::game_data(name);
  p.st.selected_name.set(name);

  print_raw(p, format_cp932("%08x\n", p.st.data_offset));
  print_raw(p, format_cp932("%08x\n", p.st.data_length));

  if (name_has(p, ".M")) load_pmd_song(p);
  entry_to_fmp(p);
}

}  // namespace tavik
