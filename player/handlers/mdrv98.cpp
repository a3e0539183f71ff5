// MDRV98.COM songs (row 55): handed over from a work block by address.
#include "player/handlers/mdrv98.h"

#include "common/gateway.h"
#include "player/core/messages.h"
#include "player/handlers/cmd_steps.h"
#include "player/handlers/common_steps.h"

namespace tavik {
namespace {

constexpr uint8_t kMdrv98Int = 0xF2;

}  // namespace

bool recognise_mdrv98_song(Player& p) {
  return peek_file_byte(p, p.st.file_handle, 0) == 0x02 &&
         peek_file_byte(p, p.st.file_handle, 2) == 0x0D &&
         peek_file_byte(p, p.st.file_handle, 3) == 0x00 &&
         peek_file_byte(p, p.st.file_handle, 4) == 0x01 &&
         peek_file_byte(p, p.st.file_handle, 5) == 0x00;
}

void load_mdrv98_song(Player& p) {
  announce_and_probe(p, kCatalogueMdrv98);
  print_empty_line(p);
  const FarPtr block = far_alloc_or_die(p, p.st.data_length);
  p.st.work_block = block;
  transfer_to_driver(p, p.st.file_handle, 0, p.st.data_length, block, p.st.file_name.text());

  p.drv.regs.segments.ds = block.seg;
  p.drv.regs.input.si = block.off;
  call_driver(p.drv, kMdrv98Int, 0x06, 0x00);  // take the song at DS:SI
  call_driver(p.drv, kMdrv98Int, 0x00, 0x00);  // start

  // The driver has taken its copy; the block is not needed any more.
  release_work_block(p);
  p.exit(0);
}

}  // namespace tavik
