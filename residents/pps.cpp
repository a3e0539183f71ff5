// The PCM sample driver (PDR.COM / PPSDRV.COM) that works behind PMD.COM. It has no
// entry in the player's driver list and carries no mark: the player reaches it only on
// PMD's answer, through INT 64h, where it keeps a sample buffer of its own.
// It answers no stop or fade command.
// Sample calls:
//   AH=04h  DS:DX = its sample buffer. What is written there from this moment on are the
//           samples it holds; it takes them when PMD.COM starts a song (PMD plays them),
//           or at the end of the run when sample data was loaded on its own (as every
//           stand-in holds what was written into its buffer and never started).
#include "residents/standins.h"

namespace tavik {

namespace {

constexpr uint8_t kVectors[] = {0x64};

void answer_sample_buffer(StandinContext& c, Regs& r) {
  r.ds = c.rec.buffer_segment;
  r.dx = 0x0000;
  // Samples count from the moment it hands its buffer out, as a song counts from a
  // driver's stop command.
  c.rec.stop_run = c.machine.run_serial;
  c.rec.stop_moment = c.machine.mem.now();
}

constexpr StandinCall kCalls[] = {
    on_ah(0x04, answer_sample_buffer),
};

}  // namespace

const StandinDef pps_standin = {
    .name = "pps",
    .description =
        "PDR.COM / PPSDRV.COM: PCM sample driver behind PMD on INT 64h, with its sample buffer; no "
        "marks",
    .vectors = kVectors,
    .has_buffer = true,
    .calls = kCalls,
};

}  // namespace tavik
