// TRPSCHRN.COM songs (row 54): handed over from a work block by address.
#include "player/handlers/trpschrn.h"

#include "common/gateway.h"
#include "player/core/messages.h"
#include "player/handlers/cmd_steps.h"
#include "player/handlers/common_steps.h"

namespace tavik {
namespace {

constexpr uint8_t kTrpschrnInt = 0xF1;
constexpr uint16_t kTakeSong = 0x0002;  // BX: take the song at CX:DX
constexpr uint16_t kControl = 0x0003;   // BX: DX says what (2 start, 3 stop, 1 fade)
constexpr uint16_t kStart = 0x0002;

}  // namespace

bool recognise_trpschrn_song(Player& p) {
  return peek_file_byte(p, p.st.file_handle, 0) == 0x1F && name_has(p, ".mdt");
}

void load_trpschrn_song(Player& p) {
  announce_and_probe(p, kCatalogueTrpschrn);
  const FarPtr block = far_alloc_or_die(p, p.st.data_length);
  p.st.work_block = block;
  print_empty_line(p);
  transfer_to_driver(p, p.st.file_handle, 0, p.st.data_length, block, p.st.file_name.text());

  DriverRegs& r = p.drv.regs;
  r.input.bx = kTakeSong;
  r.input.cx = block.seg;
  r.input.dx = block.off;
  call_driver(p.drv, kTrpschrnInt, 0x00, 0x00);
  r.input.bx = kControl;
  r.input.dx = kStart;
  call_driver(p.drv, kTrpschrnInt, 0x00, 0x00);

  // The driver has taken its copy; the block is not needed any more.
  release_work_block(p);
  p.exit(0);
}

}  // namespace tavik
