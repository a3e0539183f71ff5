// The player's side of the buffer service of `taviksp` (INT 78h, mark at INT 7Ah).
#pragma once

#include <cstdint>

#include "machine/memory/far_ptr.h"
#include "player/core/player_state.h"

namespace tavik {

// The silent presence probe: "taviksp" at the INT 7Ah target.
bool buffer_service_present(const Player& p);
// Probe with its message: red, exit 3 when absent; green confirmation line otherwise.
void require_buffer_service(Player& p);
// INT 78h AX=0200h; red message and exit 4 when paragraphs * 16 < needed (16-bit).
void require_buffer_size(Player& p, uint16_t needed);
// INT 78h AX=0100h: the buffer at segments DS : output DX.
FarPtr buffer_address(Player& p);
// INT 78h AX=0300h: the whole buffer zero-filled.
void clear_buffer(Player& p);
// The /bfclr option: the service check, the clear, exit 0.
[[noreturn]] void option_bfclr(Player& p);

}  // namespace tavik
