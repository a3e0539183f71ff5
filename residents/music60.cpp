// MUSIC.COM installed on INT 60h, with a song buffer of its own. It carries "MUSDRV7" in
// the eight bytes before its entry point (the eighth is its NUL). Its functions are AH=00h
// with the function in AL.
// Stop: AX=0000h. Fade: AX=0001h.
// Song: AX=0080h answers the address of its song buffer in ES:AX, where the player puts
// the song; AH=01h plays it.
#include "residents/standins.h"

namespace tavik {

namespace {

constexpr uint8_t kVectors[] = {0x60};

void install(StandinContext& c) {
  c.put_at_entry(-8, "MUSDRV7");
}

void answer_buffer(StandinContext& c, Regs& r) {
  r.es = c.buffer().seg;
  r.ax = c.buffer().off;
}

void play(StandinContext& c, Regs&) {
  c.take_song_at(c.buffer());
  c.playing();
}

constexpr StandinCall kCalls[] = {
    on_ax(0x0080, answer_buffer),
    on_ah(0x01, play),
    on_ax(0x0000, answer_stop),
    on_ax(0x0001, answer_fade),
};

}  // namespace

const StandinDef music60_standin = {
    .name = "music60",
    .description = "MUSIC.COM on INT 60h, with its song buffer",
    .vectors = kVectors,
    .has_buffer = true,
    .install = install,
    .calls = kCalls,
};

}  // namespace tavik
