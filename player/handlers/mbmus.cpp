// Row 59: a song for MBMUS.COM, which reads the file itself once it is told its name. The
// player still copies the file once, which stops every driver and reports the transfer.
#include "player/handlers/mbmus.h"

#include "common/gateway.h"
#include "player/core/messages.h"
#include "player/handlers/common_steps.h"

namespace tavik {

namespace {

constexpr int kMbmusEntry = 29;  // its catalogue row: "Pv" at the entry point + 2, or + 3

}  // namespace

bool recognise_mbmus_song(Player& p) {
  return peek_file_byte(p, p.st.file_handle, 0) == 0xFF &&
         peek_file_byte(p, p.st.file_handle, 1) == 0xCE && name_has(p, ".msb");
}

void load_mbmus_song(Player& p) {
  // The driver opens the file itself, by the name it is told.
  const SongToldByName song = copy_song_told_by_name(p, kMbmusEntry);
  p.drv.regs.segments.ds = song.name.seg;
  p.drv.regs.input.dx = song.name.off;
  call_driver(p.drv, kMbmusInt, kMbmusByName, 0x00);
  far_release(p, song.copy);
  p.exit(0);
}

}  // namespace tavik
