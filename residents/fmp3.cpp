// FMP3.COM, the FM driver on INT D2h. It plays from the taviksp buffer, carries "FMP" at
// 010Bh of its segment and keeps its name as NUL-terminated text at 0112h.
// Stop: AX=0000h. Fade: AH=12h (AL = speed).
// Song: AX=0001h plays the song at BX:CX (the taviksp buffer); the calls are those of
// residents/fmp3_calls.h, which it shares with FMP2.COM.
#include "residents/fmp3_calls.h"
#include "residents/standins.h"

namespace tavik {

namespace {

constexpr uint8_t kVectors[] = {0xD2};

void install(StandinContext& c) {
  c.put(0x010B, "FMP");
  c.put(0x0112, std::string_view("FMP3.COM stand-in\0", 18));
}

}  // namespace

const StandinDef fmp3_standin = {
    .name = "fmp3",
    .description = "FMP3.COM: FM driver on INT D2h, plays from the taviksp buffer",
    .vectors = kVectors,
    .install = install,
    .calls = fmp3_calls::kCalls,
};

}  // namespace tavik
