// MS.COM songs (rows 28 and 29), packed and plain, played from the taviksp buffer.
#include <cstdint>

#include "common/gateway.h"
#include "player/bufclient/buffer_client.h"
#include "player/core/messages.h"
#include "player/handlers/common_steps.h"
#include "player/handlers/lz_unpack.h"
#include "player/handlers/ms.h"

namespace tavik {

namespace {

constexpr uint8_t kMsInt = 0x7F;
constexpr const char* kMsName = "MS.COM";
// "zxp.0" at 0103h of the segment of INT 7Fh.
constexpr int16_t kMsMarkAt = 0x0103;
constexpr std::string_view kMsMark = "zxp.0";

void announce_ms(Player& p) {
  announce_driver(p, kMsName, probe_resident(p.machine(), kMsInt, kMsMarkAt, false, kMsMark) == 0);
}

}  // namespace

bool recognise_ms_packed(Player& p) {
  return file_bytes_are(p, 4, {0x01, 0xAD, 0xB2, 0xFA});
}

void load_ms_packed(Player& p) {
  announce_ms(p);
  p.st.selected_name.set(p.st.file_name.text());
  require_buffer_service(p);
  print_empty_line(p);
  const FarPtr buffer = buffer_address(p);
  // The size word at 0, the stream from 4 (its first bytes are what row 28 saw).
  lz_unpack(p, packed::kSize0Stream4, buffer);
  start_ms_song(p);
}

bool recognise_ms_plain(Player& p) {
  return file_bytes_are(p, 0, {0x52, 0x4D, 0x05});
}

// The plain song goes over whatever the buffer held: it is not cleared first.
void load_ms_plain(Player& p) {
  announce_ms(p);
  require_buffer_service(p);
  print_empty_line(p);
  const FarPtr buffer = buffer_address(p);
  transfer_to_driver(p, p.st.file_handle, p.st.data_offset, p.st.data_length, buffer,
                     p.st.file_name.text());
  start_ms_song(p);
}

void start_ms_song(Player& p) {
  const FarPtr buffer = buffer_address(p);
  p.drv.regs.segments.es = buffer.seg;
  p.drv.regs.input.bx = 0;
  call_driver(p.drv, kMsInt, 0x01, 0x00);
  p.exit(0);
}

}  // namespace tavik
