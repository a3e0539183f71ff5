// The calls that NARU.COM and SARI.COM share; the two differ only in their marks. Both
// play from the taviksp buffer: AH=06h gives the song's address in DX:SI, AH=07h the
// address of the tone data the song carries (the same DX:SI for a whole song), AH=00h
// loads the song from the address of AH=06h, AH=01h starts it. The two addresses are kept
// in the driver's own block. Stop: AH=02h. Fade: AH=03h.
#pragma once

#include <cstdint>

#include "residents/standin.h"

namespace tavik::naru_calls {

inline constexpr uint16_t kSongAddress = 0x0400;  // offset word, then segment word
inline constexpr uint16_t kToneAddress = 0x0404;

inline void keep_address(StandinContext& c, uint16_t at, const Regs& r) {
  const uint8_t bytes[] = {static_cast<uint8_t>(r.si), static_cast<uint8_t>(r.si >> 8),
                           static_cast<uint8_t>(r.dx), static_cast<uint8_t>(r.dx >> 8)};
  c.machine.mem.write_block_untracked(c.own(at), bytes);
}

inline FarPtr kept_address(const StandinContext& c, uint16_t at) {
  return FarPtr(c.machine.mem.read16(c.own(static_cast<uint16_t>(at + 2))),
                c.machine.mem.read16(c.own(at)));
}

inline void answer_song_address(StandinContext& c, Regs& r) {
  keep_address(c, kSongAddress, r);
}
inline void answer_tone_address(StandinContext& c, Regs& r) {
  keep_address(c, kToneAddress, r);
}

inline void answer_load(StandinContext& c, Regs&) {
  const FarPtr song = kept_address(c, kSongAddress);
  if (!song.is_null()) c.take_song_at(song);
}

inline void answer_start(StandinContext& c, Regs&) {
  c.playing();
}

inline constexpr StandinCall kCalls[] = {
    on_ah(0x06, answer_song_address), on_ah(0x07, answer_tone_address), on_ah(0x00, answer_load),
    on_ah(0x01, answer_start),        on_ah(0x02, answer_stop),         on_ah(0x03, answer_fade),
};

}  // namespace tavik::naru_calls
