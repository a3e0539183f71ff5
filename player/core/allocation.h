// Memory for the player: zero-filled work blocks from the DOS arena (also above 64 KB)
// and from the program's own segment, released again, and the room of a driver's buffer.
#pragma once

#include <cstdint>

#include "machine/memory/far_ptr.h"
#include "player/core/player_state.h"

namespace tavik {

// How many bytes a copy may write into a driver's buffer that comes with no size: up to
// the end of the memory block that holds it (as DOS's arena records it), so that a song
// larger than the driver's memory cannot run over its neighbours; elsewhere up to the end
// of its 64 KB segment.
uint16_t driver_buffer_room(const Player& p, FarPtr buffer);
// A zero-filled far block from the DOS arena (also above 64 KB); red message, exit 9.
FarPtr far_alloc_or_die(Player& p, uint32_t bytes);
void far_release(Player& p, FarPtr block);
FarPtr near_alloc_or_die(Player& p, uint16_t bytes);
// Releases p.st.work_block, which then holds no block.
void release_work_block(Player& p);

}  // namespace tavik
