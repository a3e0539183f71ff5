// PLAY6.COM, the driver on INT 60h. It carries "PLAY6" two bytes after its entry point
// and loads its songs into a buffer of its own. Its AH=00h functions are chosen by AL.
// Stop: AX=0000h. Fade: AH=06h (AL = speed).
// Song calls: AX=0002h loads and plays the file named at DS:DX (read through DOS);
// AX=0003h plays the song data at DS:SI in the caller's memory, copied during the call.
#include "residents/song_calls.h"
#include "residents/standins.h"

namespace tavik {

namespace {

constexpr uint8_t kVectors[] = {0x60};

void install(StandinContext& c) {
  c.put_at_entry(2, "PLAY6");
}

constexpr StandinCall kCalls[] = {
    on_ax(0x0000, answer_stop),
    on_ax(0x0002, song_calls::play_file_named_at_ds_dx),
    on_ax(0x0003, song_calls::play_song_at_ds_si),
    on_ah(0x06, answer_fade),
};

}  // namespace

const StandinDef play6_standin = {
    .name = "play6",
    .description = "PLAY6.COM: driver on INT 60h, with its song buffer",
    .vectors = kVectors,
    .has_buffer = true,
    .install = install,
    .calls = kCalls,
};

}  // namespace tavik
