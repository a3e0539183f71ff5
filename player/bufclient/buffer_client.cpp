#include "player/bufclient/buffer_client.h"

#include "common/gateway.h"
#include "player/core/messages.h"

namespace tavik {

namespace {

constexpr uint8_t kServiceInt = 0x78;
constexpr uint8_t kMarkInt = 0x7A;
constexpr uint8_t kDosInt = 0x21;
// The buffer program's mark, at the very place INT 7Ah points at.
constexpr std::string_view kMark = "taviksp";

// The service compares the whole AX, so AL is always 00h.
constexpr uint8_t kAddress = 0x01;
constexpr uint8_t kSize = 0x02;
constexpr uint8_t kClear = 0x03;

}  // namespace

bool buffer_service_present(const Player& p) {
  return probe_resident(p.program.machine, kMarkInt, 0, true, kMark) == 0;
}

void require_buffer_service(Player& p) {
  if (!buffer_service_present(p)) fail(p, Msg::kNeedBuffer);
  // The identification text, found where DOS says INT 7Ah points.
  call_driver(p.drv, kDosInt, 0x35, kMarkInt);
  const FarPtr id(p.drv.regs.segments.es, p.drv.regs.output.bx);
  p.st.text_buffer.set(p.machine().mem.read_cstring(id, kTextArea - 1));
  say(p, Msg::kBufferResident, p.st.text_buffer.bytes.data());
}

void require_buffer_size(Player& p, uint16_t needed) {
  call_driver(p.drv, kServiceInt, kSize, 0x00);
  // DS holds a paragraph count here, not a segment; the service caps it at 0FFFh, so the
  // 16-bit product is exact.
  const auto bytes = static_cast<uint16_t>(p.drv.regs.segments.ds * 16u);
  if (bytes < needed) fail(p, Msg::kBufferTooSmall, static_cast<unsigned>(needed));
}

FarPtr buffer_address(Player& p) {
  call_driver(p.drv, kServiceInt, kAddress, 0x00);
  return FarPtr(p.drv.regs.segments.ds, p.drv.regs.output.dx);
}

void clear_buffer(Player& p) {
  call_driver(p.drv, kServiceInt, kClear, 0x00);
}

void option_bfclr(Player& p) {
  require_buffer_service(p);
  clear_buffer(p);
  p.exit(0);
}

}  // namespace tavik
