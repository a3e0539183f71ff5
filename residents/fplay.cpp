// FPLAY.COM, the driver on INT 7Fh. It carries "SQR" four bytes after its entry point and
// loads its song data into a buffer of its own.
// Stop: AH=03h. Fade: AH=04h (AL = speed).
#include "residents/standins.h"

namespace tavik {

namespace {

constexpr uint8_t kVectors[] = {0x7F};

void install(StandinContext& c) {
  c.put_at_entry(4, "SQR");
}

constexpr StandinCall kCalls[] = {
    on_ah(0x03, answer_stop),
    on_ah(0x04, answer_fade),
};

void call(StandinContext& c, uint8_t, Regs& r) {
  dispatch_call(kCalls, r.ax, c, r);
}

}  // namespace

const StandinDef fplay_standin = {
    .name = "fplay",
    .description = "FPLAY.COM: driver on INT 7Fh, with its song buffer",
    .vectors = kVectors,
    .has_buffer = true,
    .install = install,
    .call = call,
};

}  // namespace tavik
