// NARU.COM, the driver on INT 70h. It plays from the taviksp buffer and carries
// "NARU★彡" (8 bytes as Shift-JIS) nine bytes before its entry point.
// Stop: AH=02h. Fade: AH=03h.
// Songs: AH=06h, 07h, 00h, 01h with the song at DX:SI; the calls are those of
// residents/naru_calls.h, which it shares with SARI.COM.
#include "residents/naru_calls.h"
#include "residents/standins.h"

namespace tavik {

namespace {

constexpr uint8_t kVectors[] = {0x70};

void install(StandinContext& c) {
  c.put_at_entry(-9, "NARU\x81\x9A\x9C\x63");  // NARU★彡
}

}  // namespace

const StandinDef naru_standin = {
    .name = "naru",
    .description = "NARU.COM: driver on INT 70h, plays from the taviksp buffer",
    .vectors = kVectors,
    .install = install,
    .calls = naru_calls::kCalls,
};

}  // namespace tavik
