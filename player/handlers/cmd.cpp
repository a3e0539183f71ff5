// CMD.COM songs: KZD song banks (row 50) and single songs (row 51).
#include "player/handlers/cmd.h"

#include <algorithm>
#include <vector>

#include "common/gateway.h"
#include "player/core/messages.h"
#include "player/handlers/cmd_steps.h"
#include "player/handlers/common_steps.h"

namespace tavik {
namespace {

constexpr uint8_t kCmdInt = 0x60;
constexpr uint8_t kKzd[] = {0x4B, 0x5A, 0x44};  // "KZD", the start of every bank block

// Reads are made in pieces that start on a paragraph and never reach the end of their
// segment, so every byte lands at its own file offset within the block.
constexpr uint32_t kLoadPiece = 0x8000;

bool begins_kz(Player& p) {
  return peek_file_byte(p, p.st.file_handle, 0) == 0x4B &&
         peek_file_byte(p, p.st.file_handle, 1) == 0x5A;
}

// The far address of byte `pos` of a block, with the offset kept below 16.
FarPtr at_position(FarPtr block, uint32_t pos) {
  const Linear l = block.linear() + pos;
  return FarPtr(segment_of(l), static_cast<uint16_t>(l.value & 0x0F));
}

}  // namespace

bool recognise_cmd_bank(Player& p) {
  if (name_has(p, "bgm.kpn")) return true;
  return begins_kz(p) && p.st.data_length >= kCmdBankMinLength;
}

bool recognise_cmd_song(Player& p) {
  return begins_kz(p);
}

void handle_cmd_bank(Player& p) {
  const uint32_t length = p.st.data_length;
  const uint32_t load = std::min(length, kCmdBankLoad);

  // The start of every block found in the loaded bytes; the table grows as needed, so a
  // bank of any number of blocks offers all of them. An empty bank needs no work block.
  std::vector<uint32_t> starts;
  if (length > 0) {
    const FarPtr block = far_alloc_or_die(p, length);
    p.st.work_block = block;
    for (uint32_t pos = 0; pos < load; pos += kLoadPiece)
      read_file_at(p, p.st.file_handle, pos, std::min(load - pos, kLoadPiece),
                   at_position(block, pos));
    const Memory& mem = p.machine().mem;
    const Linear base = block.linear();
    for (uint32_t pos = 0; pos + sizeof kKzd <= load; ++pos) {
      if (mem.read8(base + pos) == kKzd[0] && mem.read8(base + pos + 1) == kKzd[1] &&
          mem.read8(base + pos + 2) == kKzd[2])
        starts.push_back(pos);
    }
  }

  say(p, Msg::kArchive);
  // At most a third of the loaded bytes can start a block, so the count fits 16 bits.
  const auto count = static_cast<uint16_t>(starts.size());
  const uint16_t n = p.st.song_number;
  uint32_t block_no;  // 1-based
  if (name_has(p, "bgm.kpn")) {
    // Blocks come in pairs: song n is block 2n - 1; its partner is not played.
    check_song_range(p, n, 1, static_cast<uint16_t>(count / 2));
    block_no = 2u * n - 1;
  } else {
    check_song_range(p, n, 1, count);
    block_no = n;
  }
  const uint32_t start = starts[block_no - 1];
  const uint32_t end = block_no < starts.size() ? starts[block_no] : length;
  p.st.data_offset = start;
  p.st.data_length = end - start;
  load_cmd_song(p);
}

void load_cmd_song(Player& p) {
  announce_and_probe(p, kCatalogueCmd);
  print_empty_line(p);
  call_driver(p.drv, kCmdInt, 0x00, 0x00);  // the song buffer: DX:0000
  const FarPtr buffer(p.drv.regs.output.dx, 0x0000);
  transfer_to_driver(p, p.st.file_handle, p.st.data_offset, p.st.data_length, buffer,
                     p.st.file_name.text());
  call_driver(p.drv, kCmdInt, 0x01, 0x00);  // start
  p.exit(0);
}

}  // namespace tavik
