// MUSIC.COM installed on INT 70h. It carries "SQRWV" at its entry point itself and copies
// the songs it is handed into a buffer of its own.
// Stop: AH=01h. Fade: AH=02h (AL = speed).
// Song: AH=0Ah takes the song at DS:DX (copied during the call) and plays it.
#include "residents/standins.h"

namespace tavik {

namespace {

constexpr uint8_t kVectors[] = {0x70};

void install(StandinContext& c) {
  c.put_at_entry(0, "SQRWV");
}

void take_and_play(StandinContext& c, Regs& r) {
  c.take_song_at(FarPtr(r.ds, r.dx));
  c.playing();
}

constexpr StandinCall kCalls[] = {
    on_ah(0x0A, take_and_play),
    on_ah(0x01, answer_stop),
    on_ah(0x02, answer_fade),
};

}  // namespace

const StandinDef music70_standin = {
    .name = "music70",
    .description = "MUSIC.COM on INT 70h, with its song buffer",
    .vectors = kVectors,
    .has_buffer = true,
    .install = install,
    .calls = kCalls,
};

}  // namespace tavik
