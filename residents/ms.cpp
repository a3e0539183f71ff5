// MS.COM, the driver on INT 7Fh. It plays from the taviksp buffer and carries "zxp.0" at
// 0103h of its segment.
// Stop: AX=0000h. Fade: AH=05h.
// Song: AH=01h takes the song at ES:BX (the start of the taviksp buffer) and plays it.
#include "residents/standins.h"

namespace tavik {

namespace {

constexpr uint8_t kVectors[] = {0x7F};

void install(StandinContext& c) {
  c.put(0x0103, "zxp.0");
}

void play(StandinContext& c, Regs& r) {
  c.take_song_at(FarPtr(r.es, r.bx));
  c.playing();
}

constexpr StandinCall kCalls[] = {
    on_ax(0x0000, answer_stop),
    on_ah(0x01, play),
    on_ah(0x05, answer_fade),
};

}  // namespace

const StandinDef ms_standin = {
    .name = "ms",
    .description = "MS.COM: driver on INT 7Fh, plays from the taviksp buffer",
    .vectors = kVectors,
    .install = install,
    .calls = kCalls,
};

}  // namespace tavik
