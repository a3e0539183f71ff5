// FMP2.COM, the FM driver on INT D2h. It plays from the taviksp buffer and carries "FMP"
// at 0103h of its segment.
// Stop: AX=0000h. Fade: AH=12h (AL = speed). The player's list has a second entry for
// this place whose fade is AH=10h; that call changes nothing here.
// Song: AX=0001h plays the song at BX:CX (the taviksp buffer); the calls are those of
// residents/fmp3_calls.h, which it shares with FMP3.COM.
#include "residents/fmp3_calls.h"
#include "residents/standins.h"

namespace tavik {

namespace {

constexpr uint8_t kVectors[] = {0xD2};

void install(StandinContext& c) {
  c.put(0x0103, "FMP");
}

}  // namespace

const StandinDef fmp2_standin = {
    .name = "fmp2",
    .description = "FMP2.COM: FM driver on INT D2h, plays from the taviksp buffer",
    .vectors = kVectors,
    .install = install,
    .calls = fmp3_calls::kCalls,
};

}  // namespace tavik
