// Row 56: a song for FPLAY.COM, which reads the file itself once it is told its name. The
// player still copies the file once, which stops every driver and reports the transfer.
#include "player/handlers/fplay.h"

#include <string>

#include "common/gateway.h"
#include "player/core/messages.h"
#include "player/handlers/common_steps.h"

namespace tavik {

bool recognise_fplay_song(Player& p) {
  return peek_file_byte(p, p.st.file_handle, 0) == 0x1B &&
         peek_file_byte(p, p.st.file_handle, 1) == 0x40;
}

void load_fplay_song(Player& p) {
  // The driver opens the file itself, by this name.
  const std::string& name = openable_name(p, p.st.file_name);
  announce_and_probe(p, kFplayEntry);

  // The name it is told, as the player holds it, in the player's data segment.
  const FarPtr file_name = p.program.place_text(name);
  if (file_name.is_null()) fail(p, Msg::kNoMemory);

  const FarPtr copy = far_alloc_or_die(p, p.st.data_length);
  print_empty_line(p);
  transfer_to_driver(p, p.st.file_handle, 0, p.st.data_length, copy, name);
  print_empty_line(p);
  say(p, Msg::kFplayChanged);

  p.drv.regs.segments.ds = file_name.seg;
  p.drv.regs.input.dx = file_name.off;
  call_driver(p.drv, kFplayInt, kFplayReplace, 0x00);
  p.exit(0);
}

}  // namespace tavik
