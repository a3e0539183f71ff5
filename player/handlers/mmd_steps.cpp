/*
 * Bounds-checks archive directory records and ends the run for an archive that fails.
 */
#include "player/handlers/mmd_steps.h"

#include "machine/kernel/machine.h"
#include "player/core/messages.h"
#include "player/handlers/common_steps.h"

namespace tavik::mmd {

bool lies_within(uint32_t pos, uint32_t length, uint32_t end) {
  // Testing pos first keeps end - pos from wrapping; pos + length could wrap for a huge pos.
  return pos <= end && length <= end - pos;
}

void refuse_archive(Player& p) {
  say(p, Msg::kNotSupported, p.st.file_name.c_str());
  close_song_file(p);
  p.exit(1);
}

}  // namespace tavik::mmd
