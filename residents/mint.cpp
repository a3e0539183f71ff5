// MINT.COM, the FM driver on INT 60h. It carries the byte 80h at 0106h of its segment.
// It plays from the taviksp buffer, or, when installed with its buffer option
// (--own-buffer), from a buffer of its own.
// Stop: AH=02h. Fade: AH=03h.
// Songs: AH=0Ah and AH=01h; the calls are those of residents/nax_calls.h, which it shares
// with NAX.COM.
#include "residents/nax_calls.h"
#include "residents/standins.h"

namespace tavik {

namespace {

constexpr uint8_t kVectors[] = {0x60};
constexpr StandinOption kOptions[] = {nax_calls::kOwnBufferOption};

void install(StandinContext& c) {
  c.put(0x0106, "\x80");
}

}  // namespace

const StandinDef mint_standin = {
    .name = "mint",
    .description = "MINT.COM: FM driver on INT 60h, plays from the taviksp buffer or its own",
    .vectors = kVectors,
    .has_buffer = true,
    .options = kOptions,
    .install = install,
    .calls = nax_calls::kCalls,
    .wants_buffer = nax_calls::wants_buffer,
};

}  // namespace tavik
