// MMD.COM, the FM driver on INT 61h, with a song buffer of its own. It carries "MMD" at
// 0105h of its segment; a current version also keeps its name as text at 0081h (the
// command-tail area of its PSP), an older one (--old) does not.
// Stop: AH=01h. Fade: AH=02h (AL = speed).
// Song calls:
//   AH=00h  start the song in its buffer (it plays from the buffer's start)
//   AH=06h  DS:DX = its song buffer
#include "residents/standins.h"

namespace tavik {

namespace {

constexpr uint8_t kVectors[] = {0x61};
constexpr StandinOption kOptions[] = {
    {"old", "", "an older driver: \"MMD\" at 0105h only, no name text at 0081h"},
};

void install(StandinContext& c) {
  c.put(0x0105, "MMD");
  if (!c.flag("old")) c.put_name_text("MMD.COM stand-in");
}

void answer_start(StandinContext& c, Regs&) {
  if (c.rec.buffer_segment == 0) return;
  c.take_song_at(c.buffer());
  c.playing();
}

void answer_song_buffer(StandinContext& c, Regs& r) {
  r.ds = c.buffer().seg;
  r.dx = c.buffer().off;
}

constexpr StandinCall kCalls[] = {
    on_ah(0x00, answer_start),
    on_ah(0x01, answer_stop),
    on_ah(0x02, answer_fade),
    on_ah(0x06, answer_song_buffer),
};

}  // namespace

const StandinDef mmd_standin = {
    .name = "mmd",
    .description = "MMD.COM: FM driver on INT 61h, with its song buffer",
    .vectors = kVectors,
    .has_buffer = true,
    .options = kOptions,
    .install = install,
    .calls = kCalls,
};

}  // namespace tavik
