// FPLAY.COM, the driver on INT 7Fh. It carries "SQR" four bytes after its entry point and
// loads its song data into a buffer of its own.
// Stop: AH=03h. Fade: AH=04h (AL = speed).
// Song calls: AH=00h plays song AL of the data it holds; AH=09h replaces that data with
// the file named at DS:DX, which it reads through DOS (it does not start playing).
#include "residents/song_calls.h"
#include "residents/standins.h"

namespace tavik {

namespace {

constexpr uint8_t kVectors[] = {0x7F};

void install(StandinContext& c) {
  c.put_at_entry(4, "SQR");
}

// AH=00h: song AL of its data starts.
void play_song(StandinContext& c, Regs&) {
  c.playing();
}

// AH=09h: its data becomes the named file; a name it cannot open leaves the data as it was.
void replace_data(StandinContext& c, Regs& r) {
  c.take_song_file(song_calls::file_named_at_ds_dx(c, r));
}

constexpr StandinCall kCalls[] = {
    on_ah(0x00, play_song),
    on_ah(0x09, replace_data),
    on_ah(0x03, answer_stop),
    on_ah(0x04, answer_fade),
};

}  // namespace

const StandinDef fplay_standin = {
    .name = "fplay",
    .description = "FPLAY.COM: driver on INT 7Fh, with its song buffer",
    .vectors = kVectors,
    .has_buffer = true,
    .install = install,
    .calls = kCalls,
};

}  // namespace tavik
