// FMP2.COM, the FM driver on INT D2h. It plays from the taviksp buffer and carries "FMP"
// at 0103h of its segment.
// Stop: AX=0000h. Fade: AH=12h (AL = speed). The player's list has a second entry for
// this place whose fade is AH=10h; that call changes nothing here.
// Song: AX=0001h plays the song at BX:CX (the taviksp buffer).
#include "residents/standins.h"

namespace tavik {

namespace {

constexpr uint8_t kVectors[] = {0xD2};

void install(StandinContext& c) {
  c.put(0x0103, "FMP");
}

void play(StandinContext& c, Regs& r) {
  c.take_song_at(FarPtr(r.bx, r.cx));
  c.playing();
}

constexpr StandinCall kCalls[] = {
    on_ax(0x0000, answer_stop),
    on_ax(0x0001, play),
    on_ah(0x12, answer_fade),
};

void call(StandinContext& c, uint8_t, Regs& r) {
  dispatch_call(kCalls, r.ax, c, r);
}

}  // namespace

const StandinDef fmp2_standin = {
    .name = "fmp2",
    .description = "FMP2.COM: FM driver on INT D2h, plays from the taviksp buffer",
    .vectors = kVectors,
    .install = install,
    .call = call,
};

}  // namespace tavik
