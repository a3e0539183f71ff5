// FMX.COM, the FM driver on INT 60h, with a song buffer of its own. It carries "FMX" in
// the three bytes just before its entry point.
// Stop: AH=01h (the player follows it with AH=0Fh, which changes nothing here).
// Fade: AH=02h (AL = speed).
// Song: AH=06h answers the address of its song buffer in DS:DX, where the player puts the
// song; AH=00h plays it, AH=0Eh plays it as an "MMX" song.
#include "residents/standins.h"

namespace tavik {

namespace {

constexpr uint8_t kVectors[] = {0x60};

void install(StandinContext& c) {
  c.put_at_entry(-3, "FMX");
}

void answer_buffer(StandinContext& c, Regs& r) {
  r.ds = c.buffer().seg;
  r.dx = c.buffer().off;
}

void play(StandinContext& c, Regs&) {
  c.take_song_at(c.buffer());
  c.playing();
}

constexpr StandinCall kCalls[] = {
    on_ah(0x00, play),           // an "FMX" song or a plain one
    on_ah(0x0E, play),           // an "MMX" song
    on_ah(0x06, answer_buffer),  // where the song goes
    on_ah(0x01, answer_stop),    // stop
    on_ah(0x02, answer_fade),    // fade
};

}  // namespace

const StandinDef fmx_standin = {
    .name = "fmx",
    .description = "FMX.COM: FM driver on INT 60h, with its song buffer",
    .vectors = kVectors,
    .has_buffer = true,
    .install = install,
    .calls = kCalls,
};

}  // namespace tavik
