// HMM.COM, the FM driver on INT 62h, with a song buffer of its own. It carries "HMM"
// eight bytes before its entry point.
// Stop: AH=02h. Fade: AH=08h (AL = speed).
// Songs: AH=00h returns its song buffer at DS:DX; AH=01h plays the song written there.
#include "residents/standins.h"

namespace tavik {

namespace {

constexpr uint8_t kVectors[] = {0x62};

void install(StandinContext& c) {
  c.put_at_entry(-8, "HMM");
}

void answer_buffer(StandinContext& c, Regs& r) {
  r.ds = c.rec.buffer_segment;
  r.dx = 0;
}

void play(StandinContext& c, Regs&) {
  c.take_song_at(c.buffer());
  c.playing();
}

constexpr StandinCall kCalls[] = {
    on_ah(0x00, answer_buffer),
    on_ah(0x01, play),
    on_ah(0x02, answer_stop),
    on_ah(0x08, answer_fade),
};

}  // namespace

const StandinDef hmm_standin = {
    .name = "hmm",
    .description = "HMM.COM: FM driver on INT 62h, with its song buffer",
    .vectors = kVectors,
    .has_buffer = true,
    .install = install,
    .calls = kCalls,
};

}  // namespace tavik
