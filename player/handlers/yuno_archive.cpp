// Row 57, the yuno_ archive: the entry count, the directory with its shifting-key
// scramble, and the entry's name as the current file name. ".M26" and ".M86" entries are
// PLAY6.COM songs played from memory; any other entry goes on down the chain.
#include "player/handlers/yuno_archive.h"

#include <string>
#include <vector>

#include "common/gateway.h"
#include "machine/kernel/machine.h"
#include "machine/memory/byte_reader.h"
#include "player/core/messages.h"
#include "player/handlers/common_steps.h"
#include "player/handlers/fmp.h"
#include "player/handlers/play6.h"

namespace tavik {

namespace {

uint8_t file_byte_or_zero(Player& p, uint32_t pos) {
  const int b = peek_file_byte(p, p.st.file_handle, pos);
  return b == kNoByte ? 0 : static_cast<uint8_t>(b);
}

// A place `offset` bytes into a far block, which may be larger than one segment.
FarPtr into_block(FarPtr block, uint32_t offset) {
  const Linear at = block.linear() + offset;
  return FarPtr(segment_of(at), static_cast<uint16_t>(at.value & 0x0F));
}

// The entry's song data from the player's memory: PLAY6.COM copies it during the call.
[[noreturn]] void play_play6_entry(Player& p, uint16_t count) {
  announce_and_probe(p, kPlay6Entry);
  print_empty_line(p);

  p.st.work_block = far_alloc_or_die(p, p.st.data_length);
  const uint32_t data_area = kYunoDirectory + kYunoRecord * count;
  transfer_to_driver(p, p.st.file_handle, data_area + p.st.data_offset, p.st.data_length,
                     p.st.work_block, p.st.file_name.text());
  p.drv.regs.segments.ds = p.st.work_block.seg;
  p.drv.regs.input.si = p.st.work_block.off;
  call_driver(p.drv, kPlay6Int, 0x00, kPlay6FromMemory);
  print_song_comment(p, p.st.work_block, static_cast<uint16_t>(p.st.data_length));
}

}  // namespace

void yuno_descramble(std::span<uint8_t> bytes, uint8_t k0, uint8_t k1) {
  for (uint8_t& b : bytes) {
    // A shift key above 8 leaves no bit in place (the games use 1).
    const unsigned up = k0 <= 8 ? static_cast<unsigned>(8 - k0) : 16u;
    const unsigned t = up < 16 ? ((b & 0x01u) << up) & 0xFFu : 0u;
    const unsigned down = k0 < 8 ? static_cast<unsigned>(b) >> k0 : 0u;
    b = static_cast<uint8_t>(((down + t) & 0xFFu) ^ k1);
    k1 = static_cast<uint8_t>(k1 + 1);
  }
}

bool recognise_yuno_archive(Player& p) {
  return name_has(p, "yuno_") && !name_has(p, ".");
}

void handle_yuno_archive(Player& p) {
  Memory& mem = p.machine().mem;
  const FarPtr head = far_alloc_or_die(p, 2);
  read_file_at(p, p.st.file_handle, 0, 2, head);
  const uint16_t count = mem.read16(head);
  far_release(p, head);

  say(p, Msg::kArchive);
  check_song_range(p, p.st.song_number, 1, count);
  const uint8_t k0 = file_byte_or_zero(p, 2);
  const uint8_t k1 = file_byte_or_zero(p, 3);

  const uint32_t directory_bytes = kYunoRecord * count;
  const FarPtr directory = far_alloc_or_die(p, directory_bytes);
  read_file_at(p, p.st.file_handle, kYunoDirectory, directory_bytes, directory);
  // The key of a byte depends only on its place in the directory, so the chosen record
  // alone is descrambled, with the key it has there.
  const uint32_t at = kYunoRecord * (p.st.song_number - 1u);
  std::vector<uint8_t> record = mem.read_vector(into_block(directory, at), kYunoRecord);
  yuno_descramble(record, k0, static_cast<uint8_t>(k1 + at));
  far_release(p, directory);

  std::string name;
  for (uint32_t i = 0; i < kYunoNameBytes && record[i] != 0; ++i)
    name.push_back(static_cast<char>(record[i]));
  const ByteReader fields(record);
  p.st.data_offset = fields.u32_at(kYunoPosition);
  p.st.data_length = fields.u16_at(kYunoLength);
  p.st.file_name = FileName::game_data(name);

  if (name_has(p, ".M26") || name_has(p, ".M86")) play_play6_entry(p, count);
  // Any other entry goes down the chain under its own name.
}

}  // namespace tavik
