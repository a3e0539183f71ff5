// CMD.COM, the FM driver on INT 60h, with a song buffer of its own. It carries "KZD" two
// bytes after its entry point.
// Stop: AH=02h. Fade: AH=04h (AL = speed).
// Songs: AH=00h returns its buffer's segment in DX (the song goes to offset 0); AH=01h
// starts the song written there.
#include "residents/standins.h"

namespace tavik {

namespace {

constexpr uint8_t kVectors[] = {0x60};

void install(StandinContext& c) {
  c.put_at_entry(2, "KZD");
}

void answer_buffer(StandinContext& c, Regs& r) {
  r.dx = c.rec.buffer_segment;
}

void answer_start(StandinContext& c, Regs&) {
  c.take_song_at(c.buffer());
  c.playing();
}

constexpr StandinCall kCalls[] = {
    on_ah(0x00, answer_buffer),
    on_ah(0x01, answer_start),
    on_ah(0x02, answer_stop),
    on_ah(0x04, answer_fade),
};

}  // namespace

const StandinDef cmd_standin = {
    .name = "cmd",
    .description = "CMD.COM: FM driver on INT 60h, with its song buffer",
    .vectors = kVectors,
    .has_buffer = true,
    .install = install,
    .calls = kCalls,
};

}  // namespace tavik
