// Row 58: an ELF song for PLAY6.COM, which reads the file itself once it is told its
// name; the player's copy of the file gives the comment text it prints.
#include "player/handlers/play6.h"

#include <string>

#include "common/gateway.h"
#include "machine/kernel/machine.h"
#include "player/core/messages.h"
#include "player/handlers/common_steps.h"
#include "player/handlers/fmp.h"

namespace tavik {

namespace {

constexpr uint32_t kSizeGate = 0xFFFF;
constexpr uint8_t kElfTag[] = {'E', 'L', 'F', ' '};
// The first word and the tag after it: data shorter than this cannot hold both.
constexpr uint32_t kShortestElf = 2 + sizeof kElfTag;

}  // namespace

bool recognise_elf_song(Player& p) {
  const uint32_t length = p.st.data_length;
  if (length >= kSizeGate || length < kShortestElf) return false;
  const FarPtr block = far_alloc_or_die(p, length);
  read_file_at(p, p.st.file_handle, 0, length, block);
  const Memory& mem = p.machine().mem;
  const uint16_t h = mem.read16(block);
  // The tag is looked for only where all four of its bytes lie inside the block.
  if (uint32_t{h} + sizeof kElfTag <= length && mem.equals(block + h, kElfTag)) {
    p.st.work_block = block;
    return true;
  }
  far_release(p, block);
  return false;
}

void load_elf_song(Player& p) {
  // The driver opens the file itself, by this name.
  const std::string& name = openable_name(p, p.st.file_name);
  announce_and_probe(p, kPlay6Entry);

  // The name it is told, as the player holds it, in the player's data segment.
  const FarPtr file_name = p.program.place_text(name);
  if (file_name.is_null()) fail(p, Msg::kNoMemory);

  far_release(p, p.st.work_block);
  p.st.work_block = far_alloc_or_die(p, p.st.data_length);
  print_empty_line(p);
  transfer_to_driver(p, p.st.file_handle, 0, p.st.data_length, p.st.work_block, name);
  p.drv.regs.segments.ds = file_name.seg;
  p.drv.regs.input.dx = file_name.off;
  call_driver(p.drv, kPlay6Int, 0x00, kPlay6ByName);
  print_song_comment(p, p.st.work_block, static_cast<uint16_t>(p.st.data_length));
}

}  // namespace tavik
