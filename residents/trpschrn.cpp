// TRPSCHRN.COM, the driver on INT F1h. It carries "OPERAHOUSE" two bytes after its entry
// point and copies the songs it is handed into a buffer of its own. Every call is
// AH=00h AL=00h; BX chooses the function and, for BX=0003h, DX the subfunction.
// Stop: BX=0003h DX=0003h. Fade: BX=0003h DX=0001h.
// Songs: BX=0002h takes (copies) the song at CX:DX; BX=0003h DX=0002h starts it.
#include "residents/song_calls.h"
#include "residents/standins.h"

namespace tavik {

namespace {

constexpr uint8_t kVectors[] = {0xF1};

void install(StandinContext& c) {
  c.put_at_entry(2, "OPERAHOUSE");
}

void answer_take(StandinContext& c, Regs& r) {
  c.take_song_at(FarPtr(r.cx, r.dx));
}

constexpr StandinCall kCalls[] = {
    {0x00020000, 0xFFFF0000, answer_take},
    {0x00030002, 0xFFFFFFFF, song_calls::start_taken_song},
    {0x00030003, 0xFFFFFFFF, answer_stop},
    {0x00030001, 0xFFFFFFFF, answer_fade},
};

void call(StandinContext& c, uint8_t, Regs& r) {
  dispatch_call(kCalls, (uint32_t{r.bx} << 16) | r.dx, c, r);
}

}  // namespace

const StandinDef trpschrn_standin = {
    .name = "trpschrn",
    .description = "TRPSCHRN.COM: driver on INT F1h, with its song buffer",
    .vectors = kVectors,
    .has_buffer = true,
    .install = install,
    .call = call,
};

}  // namespace tavik
