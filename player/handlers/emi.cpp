// EMI.COM songs (row 52): the song and its five tone files go into the taviksp buffer,
// at the addresses that EMI.COM gives once it has been handed the buffer.
#include "player/handlers/emi.h"

#include <algorithm>
#include <optional>
#include <string>

#include "common/catalogue.h"
#include "common/gateway.h"
#include "player/bufclient/buffer_client.h"
#include "player/core/messages.h"
#include "player/handlers/cmd_steps.h"
#include "player/handlers/common_steps.h"

namespace tavik {
namespace {

constexpr uint8_t kEmiInt = 0x70;

}  // namespace

bool recognise_emi_song(Player& p) {
  return peek_file_byte(p, p.st.file_handle, 0) == 0x43 &&
         peek_file_byte(p, p.st.file_handle, 1) == 0x4D;
}

void load_emi_song(Player& p) {
  announce_and_probe(p, kCatalogueEmi);
  require_buffer_service(p);
  print_empty_line(p);
  const FarPtr buffer = buffer_address(p);

  // The buffer holds the tone areas and the song. The sum is not allowed to wrap in 16
  // bits: a song too large for any buffer asks for 65535 bytes, which no buffer has, so
  // it is refused instead of overrunning the buffer.
  const uint32_t needed = std::min<uint32_t>(p.st.data_length + kEmiToneRoom, 0xFFFF);
  require_buffer_size(p, static_cast<uint16_t>(needed));

  stop_all_drivers(p.drv);
  call_driver(p.drv, kEmiInt, 0x01, 0x00);
  p.drv.regs.segments.es = buffer.seg;
  call_driver(p.drv, kEmiInt, 0x00, 0x00);  // EMI.COM works in the buffer at ES
  call_driver(p.drv, kEmiInt, 0x02, 0x00);  // song at DX:AX, tone base at DX:BX
  const uint16_t segment = p.drv.regs.output.dx;
  const FarPtr song(segment, p.drv.regs.output.ax);
  const uint16_t tone_base = p.drv.regs.output.bx;

  transfer_to_driver(p, p.st.file_handle, 0, p.st.data_length, song, p.st.file_name.text());

  for (const EmiToneFile& tone : kEmiToneFiles) {
    if (!open_into_handle(p, FileName::game_data(std::string(tone.name))))
      fail(p, Msg::kToneNotFound, tone.name);
    // A tone file is read whole, but never past its own area: a longer one would
    // overwrite the next area or the song.
    const std::optional<uint32_t> size =
        p.machine().dos.file_length(static_cast<uint16_t>(p.st.file_handle));
    const uint32_t count = std::min<uint32_t>(size.value_or(0), tone.area);
    read_file_at(p, p.st.file_handle, 0, count,
                 FarPtr(segment, static_cast<uint16_t>(tone_base + tone.offset)));
    close_song_file(p);
  }

  call_driver(p.drv, kEmiInt, 0x04, 0x00);  // start
  p.exit(0);
}

}  // namespace tavik
