// Chain rows 42 to 49: PMD.COM songs, packed and plain, their banks, the itour_ index with
// its .fsp data file, and .pps sample data for PDR.COM / PPSDRV.COM.
#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include "common/gateway.h"
#include "machine/kernel/machine.h"
#include "machine/memory/byte_reader.h"
#include "player/codecs/codecs.h"
#include "player/core/messages.h"
#include "player/handlers/common_steps.h"
#include "player/handlers/lz_unpack.h"
#include "player/handlers/pmd.h"

namespace tavik {

namespace {

// An itour_ index record: name (8), extension (3), both padded with blanks, and the
// position of the entry's data in the .fsp file.
constexpr size_t kIdfRecord = 15;
constexpr size_t kIdfName = 8;
constexpr size_t kIdfExtension = 3;
constexpr size_t kIdfPosition = 11;

// The low 16 bits of the length, the most that one read brings in.
uint16_t readable(uint32_t length) {
  return static_cast<uint16_t>(length & 0xFFFF);
}

std::vector<uint8_t> read_whole_index(Player& p) {
  const uint16_t length = readable(p.st.data_length);
  const FarPtr block = far_alloc_or_die(p, std::max<uint32_t>(length, 1));
  p.st.work_block = block;
  read_file_at(p, p.st.file_handle, 0, p.st.data_length, block);
  return p.machine().mem.read_vector(block, length);
}

}  // namespace

// --- row 42 ---------------------------------------------------------------------------

bool recognise_pmd_packed_bank(Player& p) {
  return file_bytes_are(p, 0, {0x0F, 0x00, 0x3C, 0x0A});
}

void handle_pmd_packed_bank(Player& p) {
  if (count_marker(p) != 0) split_by_signature(p, kPackedBankStart, p.st.song_number);
  const FarPtr buffer = open_packed_pmd_song(p);
  lz_unpack(p, packed::kBankSong, buffer);
  finish_pmd_song(p);
}

// --- row 43 ---------------------------------------------------------------------------

bool recognise_fsp_data(Player& p) {
  return file_bytes_are(p, 0, {0xEE, 0xEE, 0xEE, 0xEE});
}

void handle_fsp_data(Player& p) {
  say(p, Msg::kArchive);
  fail(p, Msg::kCallIdf);
}

// --- row 44 ---------------------------------------------------------------------------

bool recognise_itour_index(Player& p) {
  return name_has(p, "itour_") && name_has(p, ".idf");
}

void handle_itour_index(Player& p) {
  const std::vector<uint8_t> index = read_whole_index(p);
  say(p, Msg::kArchive);
  // The last record only closes the one before it. An index of less than one record
  // offers no song (rather than the whole 16-bit range).
  const auto records = static_cast<uint16_t>(index.size() / kIdfRecord);
  const uint16_t songs = records > 0 ? static_cast<uint16_t>(records - 1) : 0;
  check_song_range(p, p.st.song_number, 1, songs);

  const size_t at = (size_t{p.st.song_number} - 1) * kIdfRecord;
  std::vector<uint8_t> record(index.begin() + static_cast<ptrdiff_t>(at),
                              index.begin() + static_cast<ptrdiff_t>(at + kIdfRecord));
  for (size_t i = 0; i < kIdfName + kIdfExtension; ++i)
    if (record[i] == 0x20) record[i] = 0x00;
  const std::string entry = ByteReader(record).text_at(0, kIdfName) + "." +
                            ByteReader(record).text_at(kIdfName, kIdfExtension);
  p.st.selected_name.set(entry);
  p.st.data_offset = ByteReader(record).u32_at(kIdfPosition);
  p.st.data_length = ByteReader(index).u32_at(at + kIdfRecord + kIdfPosition) - p.st.data_offset;

  close_song_file(p);
  release_work_block(p);

  // The data file: the index's name with "fsp" for its last three characters, of the
  // index's source (a path when the user named the index).
  std::string data_file = p.st.file_name.text();
  data_file.replace(data_file.size() - std::min<size_t>(3, data_file.size()), 3, "fsp");
  if (!open_into_handle(p, p.st.file_name.derived(data_file))) fail(p, Msg::kNoFsp);

  p.st.file_name = FileName::game_data(p.st.selected_name.str());
  if (name_has(p, "FP") && name_has(p, ".M")) load_pmd_song(p);
  // Any other entry goes down the chain under its own name, with the .fsp open.
}

// --- row 45 ---------------------------------------------------------------------------

bool recognise_pmd_elz0(Player& p) {
  return file_bytes_are(p, 0, {0x65, 0x4C, 0x5A, 0x30}) && file_bytes_are(p, 9, {0x00, 0x1A, 0x00});
}

void handle_pmd_elz0(Player& p) {
  const FarPtr buffer = open_packed_pmd_song(p);
  lz_unpack(p, packed::kElz0, buffer);
  finish_pmd_song(p);
}

// --- row 46 ---------------------------------------------------------------------------

bool recognise_pps_samples(Player& p) {
  return name_has(p, ".pps") && file_bytes_are(p, 8, {0x54, 0x00});
}

void handle_pps_samples(Player& p) {
  const std::string pps(kPpsDriverName);
  say(p, Msg::kPpsData, pps.c_str());
  p.report.note_driver(pps);
  p.st.selected_name.set(p.st.file_name.text());
  // Only the mark counts here: an older PMD.COM takes sample data too.
  require_pmd_mark(p);

  call_driver(p.drv, kPmdInt, kPmdPpsState, 0x00);
  print_empty_line(p);
  if ((p.drv.regs.output.ax & 0xFF) != 0x01) fail(p, Msg::kPpsNotWorking);

  call_driver(p.drv, kPpsInt, kPpsSampleBuffer, 0x00);
  const FarPtr samples(p.drv.regs.segments.ds, p.drv.regs.output.dx);
  lz_unpack(p, packed::kLz1a, samples);
  p.exit(0);
}

// --- row 47 ---------------------------------------------------------------------------

bool recognise_pmd_ffe5ff(Player& p) {
  return file_bytes_are(p, 5, {0xFF, 0xE5, 0xFF});
}

void handle_pmd_ffe5ff(Player& p) {
  load_packed_pmd_song(p);
}

// --- row 48 ---------------------------------------------------------------------------

bool recognise_pmd_lz1a(Player& p) {
  return file_bytes_are(p, 0, {0x4C, 0x5A, 0x1A}) && file_bytes_are(p, 8, {0x00, 0x1A, 0x00});
}

void handle_pmd_lz1a(Player& p) {
  const FarPtr buffer = open_packed_pmd_song(p);
  lz_unpack(p, packed::kLz1a, buffer);
  finish_pmd_song(p);
}

// --- row 49 ---------------------------------------------------------------------------

bool recognise_pmd_plain(Player& p) {
  return file_bytes_are(p, 1, {0x1A, 0x00}) || file_bytes_are(p, 0, {0x1A, 0x00});
}

void handle_pmd_plain(Player& p) {
  p.st.selected_name.set(p.st.file_name.text());
  if (count_marker(p) != 0) split_by_signature(p, kPlainBankStart, p.st.song_number);
  load_pmd_song(p);
}

}  // namespace tavik
