// The calls that FMP3.COM and FMP2.COM share; the two differ only in their marks. Both
// play from the taviksp buffer.
// Stop: AX=0000h. Fade: AH=12h (AL = speed).
// Song: AX=0001h plays the song at BX:CX (the taviksp buffer).
#pragma once

#include <cstdint>

#include "residents/standin.h"

namespace tavik::fmp3_calls {

inline void play(StandinContext& c, Regs& r) {
  c.take_song_at(FarPtr(r.bx, r.cx));
  c.playing();
}

inline constexpr StandinCall kCalls[] = {
    on_ax(0x0000, answer_stop),
    on_ax(0x0001, play),
    on_ah(0x12, answer_fade),
};

}  // namespace tavik::fmp3_calls
