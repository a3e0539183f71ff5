// NARU.COM / SARI.COM songs (row 53), played from the taviksp buffer.
#include "player/handlers/naru.h"

#include "common/catalogue.h"
#include "common/gateway.h"
#include "player/bufclient/buffer_client.h"
#include "player/core/driver_announce.h"
#include "player/core/messages.h"
#include "player/handlers/cmd_steps.h"
#include "player/handlers/common_steps.h"

namespace tavik {
namespace {

constexpr uint8_t kNaruInt = 0x70;
// The calls that load and start a song, in order; DX:SI hold the song for all of them.
constexpr uint8_t kNaruCalls[] = {0x06, 0x07, 0x00, 0x01};

}  // namespace

bool recognise_naru_song(Player& p) {
  const uint32_t length = p.st.data_length;
  if (length < 4) return false;
  return peek_file_byte(p, p.st.file_handle, length - 4) == 0xFE &&
         peek_file_byte(p, p.st.file_handle, length - 3) == 0x00;
}

void load_naru_song(Player& p) {
  // Both drivers play the same data; the data line always names NARU.COM, the
  // resident line the driver that was found.
  const std::string naru = display_name_of(kCatalogueNaru);
  announce_sequence_data(p, naru);
  std::string found;
  if (entry_resident(p.machine(), catalogue_entry(kCatalogueNaru)))
    found = naru;
  else if (entry_resident(p.machine(), catalogue_entry(kCatalogueSari)))
    found = display_name_of(kCatalogueSari);
  else
    fail_driver_missing(p, naru);
  say(p, Msg::kDriverResident, found.c_str());

  require_buffer_service(p);
  print_empty_line(p);
  const FarPtr buffer = buffer_address(p);
  // The destination is the buffer's start, so the transfer checks the buffer's size.
  transfer_to_driver(p, p.st.file_handle, 0, p.st.data_length, buffer, p.st.file_name.text());

  p.drv.regs.input.dx = buffer.seg;
  p.drv.regs.input.si = buffer.off;
  for (uint8_t ah : kNaruCalls) call_driver(p.drv, kNaruInt, ah, 0x00);
  p.exit(0);
}

}  // namespace tavik
