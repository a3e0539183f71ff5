// The calls that NAX.COM and MINT.COM share; the two differ only in their marks. Both play
// from the taviksp buffer or, when installed with their buffer option (--own-buffer), from
// a buffer of their own.
// Stop: AH=02h. Fade: AH=03h.
// Songs: AH=0Ah answers in AL whether it plays from an outside buffer (01h) or from its
// own (00h); AH=01h plays the song at DX:0000 (the taviksp buffer), or, with its own
// buffer, the song held there.
#pragma once

#include <cstdint>

#include "residents/standin.h"

namespace tavik::nax_calls {

inline constexpr StandinOption kOwnBufferOption = {
    "own-buffer", "", "plays from a buffer of its own instead of the taviksp buffer"};

inline bool wants_buffer(const ResidentRecord& rec) {
  return rec.options.count("own-buffer") != 0;
}

inline void answer_outside_buffer(StandinContext& c, Regs& r) {
  r.ax = static_cast<uint16_t>((r.ax & 0xFF00) | (c.flag("own-buffer") ? 0x00 : 0x01));
}

inline void play(StandinContext& c, Regs& r) {
  c.take_song_at(c.flag("own-buffer") ? c.buffer() : FarPtr(r.dx, 0));
  c.playing();
}

inline constexpr StandinCall kCalls[] = {
    on_ah(0x01, play),
    on_ah(0x02, answer_stop),
    on_ah(0x03, answer_fade),
    on_ah(0x0A, answer_outside_buffer),
};

}  // namespace tavik::nax_calls
