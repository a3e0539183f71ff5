// Row 6, the MUS archive: the song count, the scrambled directory at the end of the file,
// the entry's name, and its two kinds: ".FM" entries unpacked into PMD's song buffer,
// ".MD" entries to the MMDR v1.2 path. Any other entry ends the run with code 99.
#include <string>
#include <vector>

#include "common/gateway.h"
#include "machine/kernel/machine.h"
#include "player/codecs/codec_core.h"
#include "player/codecs/codecs.h"
#include "player/core/driver_announce.h"
#include "player/core/messages.h"
#include "player/handlers/common_steps.h"
#include "player/handlers/lz_unpack.h"
#include "player/handlers/mmdr.h"
#include "player/handlers/pmd.h"

namespace tavik {

namespace {

constexpr size_t kBaseChars = 8;
constexpr size_t kExtensionChars = 3;

uint8_t file_byte_or_zero(Player& p, uint32_t pos) {
  const int b = peek_file_byte(p, p.st.file_handle, pos);
  return b == kNoByte ? 0 : static_cast<uint8_t>(b);
}

void append_part(std::string& out, std::span<const uint8_t> part) {
  for (uint8_t b : part) {
    if (b == ' ' || b == 0) return;
    out.push_back(static_cast<char>(b));
  }
}

// The ".FM" entry: a packed song (mode 6) for PMD.COM.
[[noreturn]] void load_mus_pmd_entry(Player& p) {
  const std::string pmd = "PMD.COM";
  announce_sequence_data(p, pmd);
  require_pmd_mark(p);
  print_empty_line(p);
  const FarPtr buffer = pmd_song_buffer(p);
  lz_unpack(p, packed::kMusEntry, buffer);
  finish_pmd_song(p);
}

}  // namespace

std::string mus_entry_name(std::span<const uint8_t> record) {
  std::string name;
  if (record.size() < kBaseChars + kExtensionChars) return name;
  append_part(name, record.first(kBaseChars));
  name.push_back('.');
  append_part(name, record.subspan(kBaseChars, kExtensionChars));
  return name;
}

bool recognise_mus_archive(Player& p) {
  const int h = p.st.file_handle;
  return peek_file_byte(p, h, kMusMark) == 'M' && peek_file_byte(p, h, kMusMark + 1) == 'U' &&
         peek_file_byte(p, h, kMusMark + 2) == 'S';
}

void handle_mus_archive(Player& p) {
  say(p, Msg::kArchive);
  const auto stored = static_cast<uint16_t>(file_byte_or_zero(p, kMusCount) |
                                            file_byte_or_zero(p, kMusCount + 1) << 8);
  const auto count = static_cast<uint16_t>(stored - kMusCountBias);
  check_song_range(p, p.st.song_number, 1, count);

  // The directory is the last 24 x N bytes of the file. One that would begin before the
  // file does, or that one read cannot hold, is not a directory this archive has.
  const uint32_t directory = kMusRecord * count;
  if (directory > p.st.data_length || directory > 0xFFFF)
    fail(p, Msg::kNotSupported, p.st.file_name.c_str());

  Memory& mem = p.machine().mem;
  const FarPtr block = far_alloc_or_die(p, directory + codec::kSlack);
  read_file_at(p, p.st.file_handle, p.st.data_length - directory, directory, block);
  descramble_bytes(mem, static_cast<uint16_t>(directory), block);
  const auto at = static_cast<uint16_t>(kMusRecord * (p.st.song_number - 1u));
  const std::vector<uint8_t> record = mem.read_vector(block + at, kMusRecord);
  p.st.data_offset = mem.read32(block + static_cast<uint16_t>(at + kMusRecordPosition));
  p.st.data_length = mem.read16(block + static_cast<uint16_t>(at + kMusRecordLength));
  p.st.selected_name.set(mus_entry_name(record));
  far_release(p, block);

  const std::string_view name = p.st.selected_name.view();
  if (name.find(".FM") != std::string_view::npos) load_mus_pmd_entry(p);
  if (name.find(".MD") != std::string_view::npos) load_mmdr_v12_song(p);
  p.exit(kExitUnknownEntry);
}

}  // namespace tavik
