// SARI.COM, the driver on INT 70h. It plays from the taviksp buffer and carries
// "SARI★彡" (8 bytes as Shift-JIS) nine bytes before its entry point.
// Stop: AH=02h. Fade: AH=03h.
// Songs: AH=06h, 07h, 00h, 01h with the song at DX:SI (residents/naru_calls.h).
#include "residents/naru_calls.h"
#include "residents/standins.h"

namespace tavik {

namespace {

constexpr uint8_t kVectors[] = {0x70};

void install(StandinContext& c) {
  c.put_at_entry(-9, "SARI\x81\x9A\x9C\x63");  // SARI★彡
}

constexpr StandinCall kCalls[] = {
    on_ah(0x06, naru_calls::answer_song_address),
    on_ah(0x07, naru_calls::answer_tone_address),
    on_ah(0x00, naru_calls::answer_load),
    on_ah(0x01, naru_calls::answer_start),
    on_ah(0x02, answer_stop),
    on_ah(0x03, answer_fade),
};

void call(StandinContext& c, uint8_t, Regs& r) {
  dispatch_call(kCalls, r.ax, c, r);
}

}  // namespace

const StandinDef sari_standin = {
    .name = "sari",
    .description = "SARI.COM: driver on INT 70h, plays from the taviksp buffer",
    .vectors = kVectors,
    .install = install,
    .call = call,
};

}  // namespace tavik
