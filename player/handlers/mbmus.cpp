// Row 59: a song for MBMUS.COM, which reads the file itself once it is told its name. The
// player still copies the file once, which stops every driver and reports the transfer.
#include "player/handlers/mbmus.h"

#include <string>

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
  // The driver opens the file itself, by this name.
  const std::string& name = openable_name(p, p.st.file_name);
  announce_and_probe(p, kMbmusEntry);

  // The name it is told, as the player holds it, in the player's data segment.
  const FarPtr file_name = p.program.place_text(name);
  if (file_name.is_null()) fail(p, Msg::kNoMemory);

  const FarPtr copy = far_alloc_or_die(p, p.st.data_length);
  print_empty_line(p);
  transfer_to_driver(p, p.st.file_handle, 0, p.st.data_length, copy, name);
  p.drv.regs.segments.ds = file_name.seg;
  p.drv.regs.input.dx = file_name.off;
  call_driver(p.drv, kMbmusInt, kMbmusByName, 0x00);
  far_release(p, copy);
  p.exit(0);
}

}  // namespace tavik
