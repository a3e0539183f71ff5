// MDRV98.COM, the driver on INT F2h. It carries "Mdrv2" at 0102h of its segment and
// copies the songs it is handed into a buffer of its own.
// Stop: AH=03h. Fade: AH=02h.
// Songs: AH=06h takes (copies) the song at DS:SI; AH=00h starts it.
#include "residents/song_calls.h"
#include "residents/standins.h"

namespace tavik {

namespace {

constexpr uint8_t kVectors[] = {0xF2};

void install(StandinContext& c) {
  c.put(0x0102, "Mdrv2");
}

constexpr StandinCall kCalls[] = {
    on_ah(0x06, song_calls::take_song_at_ds_si),
    on_ah(0x00, song_calls::start_taken_song),
    on_ah(0x03, answer_stop),
    on_ah(0x02, answer_fade),
};

}  // namespace

const StandinDef mdrv98_standin = {
    .name = "mdrv98",
    .description = "MDRV98.COM: driver on INT F2h, with its song buffer",
    .vectors = kVectors,
    .has_buffer = true,
    .install = install,
    .calls = kCalls,
};

}  // namespace tavik
