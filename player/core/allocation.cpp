#include "player/core/allocation.h"

#include <algorithm>
#include <optional>

#include "machine/kernel/machine.h"
#include "player/core/messages.h"

namespace tavik {

namespace {

// A far block of more than 64 KB is zero-filled one segment at a time.
constexpr uint16_t kSegmentStep = 0x1000;
constexpr uint32_t kSegmentBytes = 0x10000;

void zero_fill(Memory& mem, FarPtr block, uint32_t bytes) {
  // A block above 64 KB spans several segments; the fill of one segment wraps at its end.
  FarPtr at = block;
  while (bytes > 0) {
    const uint32_t run = std::min(bytes, kSegmentBytes - at.off);
    mem.fill_untracked(at, run, 0);
    bytes -= run;
    at = FarPtr(static_cast<uint16_t>(at.seg + kSegmentStep), 0);
  }
}

}  // namespace

FarPtr far_alloc_or_die(Player& p, uint32_t bytes) {
  const FarPtr block = p.program.far_alloc(bytes);
  if (block.is_null()) fail(p, Msg::kNoMemory);
  zero_fill(p.machine().mem, block, bytes);
  return block;
}

void far_release(Player& p, FarPtr block) {
  if (!block.is_null()) p.program.far_free(block);
}

uint16_t driver_buffer_room(const Player& p, FarPtr buffer) {
  uint32_t room = std::min<uint32_t>(0x10000u - buffer.off, 0xFFFF);
  const std::optional<McbInfo> block = p.program.machine.dos.block_containing(buffer.linear());
  if (block) {
    const uint32_t end = (uint32_t{block->segment} + block->paragraphs) * 16u;
    room = std::min(room, end - buffer.linear().value);
  }
  return static_cast<uint16_t>(room);
}

void release_work_block(Player& p) {
  far_release(p, p.st.work_block);
  p.st.work_block = FarPtr();
}

FarPtr near_alloc_or_die(Player& p, uint16_t bytes) {
  const FarPtr block = p.program.near_alloc(bytes);
  if (block.is_null()) fail(p, Msg::kNoMemory);
  p.machine().mem.fill_untracked(block, bytes, 0);
  return block;
}

}  // namespace tavik
