// EMI.COM, the driver on INT 70h. It plays from the taviksp buffer and carries "EMI★彡"
// (7 bytes as Shift-JIS) eight bytes before its entry point.
// Stop: AH=05h. Fade: AH=06h (AL = speed).
// Songs: AH=01h initialises (forgets its work area); AH=00h takes the taviksp buffer at
// ES as its work area: the five tone areas from offset 0 (13,566 bytes), the song right
// after them; AH=02h returns the song's address in DX:AX and the tone base in BX (in
// segment DX); AH=04h starts. The work segment is kept in its own block.
#include "residents/standins.h"

namespace tavik {

namespace {

constexpr uint8_t kVectors[] = {0x70};

void install(StandinContext& c) {
  c.put_at_entry(-8, "EMI\x81\x9A\x9C\x63");  // EMI★彡
}

constexpr uint16_t kWorkSegment = 0x0400;  // word in its own block; 0: none given
constexpr uint16_t kToneBase = 0x0000;
constexpr uint16_t kToneBytes = 13566;
constexpr uint16_t kSongOffset = kToneBase + kToneBytes;

uint16_t work_segment(const StandinContext& c) {
  return c.machine.mem.read16(c.own(kWorkSegment));
}

void keep_work_segment(StandinContext& c, uint16_t segment) {
  const uint8_t bytes[] = {static_cast<uint8_t>(segment), static_cast<uint8_t>(segment >> 8)};
  c.machine.mem.write_block_untracked(c.own(kWorkSegment), bytes);
}

void answer_init(StandinContext& c, Regs&) {
  keep_work_segment(c, 0);
}

void answer_work_area(StandinContext& c, Regs& r) {
  keep_work_segment(c, r.es);
}

void answer_addresses(StandinContext& c, Regs& r) {
  const uint16_t segment = work_segment(c);
  if (segment == 0) return;  // no work area yet: nothing to tell
  r.dx = segment;
  r.ax = kSongOffset;
  r.bx = kToneBase;
}

// It plays the song from its work area, right after the tone areas.
FarPtr song_area(const StandinContext& c) {
  const uint16_t segment = work_segment(c);
  return segment == 0 ? FarPtr() : FarPtr(segment, kSongOffset);
}

void keep_tones(StandinContext& c) {
  c.rec.extras["tones"] = c.machine.mem.read_vector(FarPtr(work_segment(c), kToneBase), kToneBytes);
}

void answer_start(StandinContext& c, Regs&) {
  const uint16_t segment = work_segment(c);
  if (segment == 0) return;
  c.take_song_at(FarPtr(segment, kSongOffset));
  keep_tones(c);
  c.playing();
}

constexpr StandinCall kCalls[] = {
    on_ah(0x01, answer_init),       // initialise
    on_ah(0x00, answer_work_area),  // work area at ES
    on_ah(0x02, answer_addresses),  // song DX:AX, tone base BX
    on_ah(0x04, answer_start),      // start
    on_ah(0x05, answer_stop),       // stop
    on_ah(0x06, answer_fade),       // fade
};

}  // namespace

const StandinDef emi_standin = {
    .name = "emi",
    .description = "EMI.COM: driver on INT 70h, plays from the taviksp buffer",
    .vectors = kVectors,
    .install = install,
    .calls = kCalls,
    .song_area = song_area,
    .took_song = keep_tones,
};

}  // namespace tavik
