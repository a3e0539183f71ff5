// Row 56: a song for FPLAY.COM, which reads the file itself once it is told its name. The
// player still copies the file once, which stops every driver and reports the transfer.
#include "player/handlers/fplay.h"

#include "common/gateway.h"
#include "player/core/messages.h"
#include "player/handlers/common_steps.h"

namespace tavik {

bool recognise_fplay_song(Player& p) {
  return peek_file_byte(p, p.st.file_handle, 0) == 0x1B &&
         peek_file_byte(p, p.st.file_handle, 1) == 0x40;
}

void load_fplay_song(Player& p) {
  // The driver opens the file itself, by the name it is told.
  const SongToldByName song = copy_song_told_by_name(p, kFplayEntry);
  print_empty_line(p);
  say(p, Msg::kFplayChanged);

  p.drv.regs.segments.ds = song.name.seg;
  p.drv.regs.input.dx = song.name.off;
  call_driver(p.drv, kFplayInt, kFplayReplace, 0x00);
  p.exit(0);
}

}  // namespace tavik
