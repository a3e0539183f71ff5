// HMM.COM songs (row 32), copied into the driver's own song buffer.
#include <algorithm>
#include <cstdint>
#include <optional>

#include "common/gateway.h"
#include "machine/kernel/machine.h"
#include "player/core/messages.h"
#include "player/handlers/common_steps.h"
#include "player/handlers/hmm.h"

namespace tavik {

namespace {

constexpr uint8_t kHmmInt = 0x62;
constexpr const char* kHmmName = "HMM.COM";
// "HMM" eight bytes before the entry point of INT 62h.
constexpr int16_t kHmmMarkAt = -8;
constexpr std::string_view kHmmMark = "HMM";

}  // namespace

bool recognise_hmm_song(Player& p) {
  if (!name_has(p, ".hmm")) return false;
  const uint32_t end = p.st.data_length;
  return peek_file_byte(p, p.st.file_handle, end - 4) == 0x01 &&
         peek_file_byte(p, p.st.file_handle, end - 3) == 0xFE;
}

void load_hmm_song(Player& p) {
  announce_driver(p, kHmmName,
                  probe_resident(p.machine(), kHmmInt, kHmmMarkAt, true, kHmmMark) == 0);
  print_empty_line(p);

  call_driver(p.drv, kHmmInt, 0x00, 0x00);
  const FarPtr buffer(p.drv.regs.segments.ds, p.drv.regs.output.dx);
  uint32_t length = p.st.data_length;
  // HMM names no size with its buffer.
  const uint16_t room = driver_buffer_room(p, buffer);
  if ((length & 0xFFFF) > room) length = room;
  transfer_to_driver(p, p.st.file_handle, 0, length, buffer, p.st.file_name.text());
  call_driver(p.drv, kHmmInt, 0x01, 0x00);
  p.exit(0);
}

}  // namespace tavik
