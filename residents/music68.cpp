// MUSIC.COM installed on INT 68h. It carries "MUSIC" sixteen bytes before its entry
// point and copies the songs it is handed into a buffer of its own. Its functions are
// AH=00h with the function in AL.
// Stop: AX=0002h. It has no fade of its own: the fade command the player sends it is the
// same stop call, so a fade leaves it stopped.
// Song: AX=0001h takes the song at DS:SI and plays it. It is handed no length: it copies
// from there to the end of the caller's memory block (the rest of the archive image the
// song lies in, which the player wrote before the drivers were stopped).
#include "residents/song_calls.h"
#include "residents/standins.h"

namespace tavik {

namespace {

constexpr uint8_t kVectors[] = {0x68};

void install(StandinContext& c) {
  c.put_at_entry(-16, "MUSIC");
}

constexpr StandinCall kCalls[] = {
    on_ax(0x0001, song_calls::play_song_at_ds_si),
    on_ax(0x0002, answer_stop),
};

}  // namespace

const StandinDef music68_standin = {
    .name = "music68",
    .description = "MUSIC.COM on INT 68h, with its song buffer",
    .vectors = kVectors,
    .has_buffer = true,
    .install = install,
    .calls = kCalls,
};

}  // namespace tavik
