// MUSIC.COM songs on INT 70h (row 21) and INT 60h (row 25, and the INT 60h path that
// the archives of rows 22 to 24 enter).
#include "player/handlers/music.h"

#include <algorithm>
#include <string>

#include "common/gateway.h"
#include "player/core/messages.h"
#include "player/handlers/common_steps.h"
#include "player/handlers/music_steps.h"

namespace tavik {
namespace {

constexpr uint8_t kMusic70Int = 0x70;
constexpr uint8_t kTakeSong70 = 0x0A;  // the song at DS:DX
constexpr uint8_t kMusic60Int = 0x60;
constexpr uint8_t kBufferAddress60 = 0x00;  // AL = 80h: the buffer in ES:AX
constexpr uint8_t kStart60 = 0x01;

}  // namespace

bool recognise_music70_song(Player& p) {
  return name_has(p, ".mdb");
}

void load_music70_song(Player& p) {
  announce_and_probe(p, kCatalogueMusic70);
  const FarPtr block = copy_to_work_block(p);
  p.drv.regs.segments.ds = block.seg;
  p.drv.regs.input.dx = block.off;
  call_driver(p.drv, kMusic70Int, kTakeSong70, 0x00);
  // The driver has taken its copy during the call.
  release_work_block(p);
  p.exit(0);
}

void play_music_int60(Player& p) {
  announce_and_probe(p, kCatalogueMusic60);
  print_empty_line(p);
  call_driver(p.drv, kMusic60Int, kBufferAddress60, 0x80);
  const FarPtr buffer(p.drv.regs.segments.es, p.drv.regs.output.ax);
  // The driver gives no size with its buffer; the copy at least never wraps round to the
  // start of the buffer's segment.
  const uint32_t room = 0x10000u - buffer.off;
  const uint32_t length = buffer.off == 0 ? p.st.data_length : std::min(p.st.data_length, room);
  transfer_to_driver(p, p.st.file_handle, p.st.data_offset, length, buffer, p.st.file_name.text());
  call_driver(p.drv, kMusic60Int, kStart60, 0x00);
  p.exit(0);
}

bool recognise_music60_song(Player& p) {
  return file_bytes_are(p, 0, {0x00, 0xC2}) || file_bytes_are(p, 1, {0x00, 0xC2});
}

void handle_music60_song(Player& p) {
  // A song stored after one leading byte is sent from that song's start.
  if (file_bytes_are(p, 1, {0x00, 0xC2})) ++p.st.data_offset;
  play_music_int60(p);
}

}  // namespace tavik
