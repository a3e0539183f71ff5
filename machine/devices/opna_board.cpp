/*
 * Answers a driver's port reads and writes as the board would, at the machine time of each access.
 * Both paths first bring the timers, the ADPCM player and the PCM unit up to that time, then serve
 * the port, so flags and settings are as of the access. Register writes go on to the attached chip
 * and are also kept in the board's state, from which timer periods, playing progress and the
 * interrupt line are worked out. Between accesses nothing ticks: next_event() tells when something
 * will next happen, and advance_to() catches up in one step.
 */
#include "machine/devices/opna_board.h"

#include <algorithm>

#include "sound/adpcm_b.h"

namespace tavik {

namespace {

using namespace sound::reg;

constexpr uint64_t kTimerAClocks = kClocksPerSample;       // one output sample per count
constexpr uint64_t kTimerBClocks = 16 * kClocksPerSample;  // sixteen samples per count
constexpr uint32_t kTimerASteps = 1024, kTimerBSteps = 256;

// The first bank's registers that the chip lets a driver read back: the SSG's, with the
// bits each has. 0Eh (I/O port A) reads the board's jumper instead; 0Fh reads as written.
constexpr uint8_t kSsgReadMask[kSsgCount] = {0xFF, 0x0F, 0xFF, 0x0F, 0xFF, 0x0F, 0x1F, 0xFF,
                                             0x1F, 0x1F, 0x1F, 0xFF, 0xFF, 0x0F, 0xFF, 0xFF};
constexpr uint8_t kJumperShift = 6, kPortAIdle = 0x3F;
constexpr uint8_t kChipIdValue = 0x01;  // the YM2608
constexpr uint8_t kOpenBus = 0xFF;

// How long a data write keeps the chip busy, by prescaler (an address write of 2Dh, 2Eh or
// 2Fh): 32 cycles of the FM clock and the strobe's few clocks, as the chip shows it.
constexpr uint8_t kPrescalerFirst = 0x2D, kPrescalerLast = 0x2F;
constexpr uint64_t kBusyClocks[] = {204, 101, 69};

constexpr uint8_t kBoardIdBase = 0x40;  // the 86 board at 0188h
constexpr uint8_t kBank1Shown = 0x01;   // A460h bit 0

// Works by position: the PCM ports must stay together, in the order Pcm86::Port has them. kPcmFifo
// gives 0 and kPcmMute gives 4.
Pcm86::Port pcm_port(OpnaBoard::Port port) {
  return static_cast<Pcm86::Port>(port - OpnaBoard::kPcmFifo);
}

}  // namespace

// The PCM unit runs on its own copy of the state; the one inside state_ is not kept up to date
// afterwards. The attached chip and the PCM sink are not part of the state and stay as they are.
void OpnaBoard::restore(const State& s) {
  state_ = s;
  pcm_.restore(s.pcm);
}

OpnaBoard::State OpnaBoard::state() const {
  State s = state_;
  s.pcm = pcm_.state();
  return s;
}

int OpnaBoard::irq() const {
  switch (state_.jumper) {
    case IntJumper::kInt0:
      return 3;
    case IntJumper::kInt6:
      return 13;
    case IntJumper::kInt41:
      return 10;
    default:
      return 12;
  }
}

// With the power-up values, enable 1Fh and mask 1Ch, only flag bits 1-0 can raise the line. The
// PCM unit's request passes by both registers.
bool OpnaBoard::irq_line() const {
  return (state_.flags & state_.irq_enable & ~state_.flag_mask & kFlagBits) != 0 || pcm_.irq_line();
}

// The preset is how far the count has already gone, so a higher one gives a shorter period: 24h =
// FFh and 25h = 3 make 1023, one count of 144 clocks, and 0 makes 1024 counts. The result cannot
// be 0, which advance_to() needs because it divides by it.
uint32_t OpnaBoard::timer_a_period() const {
  const auto& r = state_.regs[0];
  const uint32_t na = uint32_t{r[kTimerAHigh]} << 2 | (r[kTimerALow] & 3);
  return static_cast<uint32_t>((kTimerASteps - na) * kTimerAClocks);
}

// A preset of 200 leaves 56 counts of 2304 clocks, 129,024 in all. As with timer A, at least one
// count remains.
uint32_t OpnaBoard::timer_b_period() const {
  return static_cast<uint32_t>((kTimerBSteps - state_.regs[0][kTimerB]) * kTimerBClocks);
}

uint64_t OpnaBoard::delta_n() const {
  const auto& r = state_.regs[1];
  return uint64_t{r[kAdpcmDeltaNHigh]} << 8 | r[kAdpcmDeltaNLow];
}

// --- ports -------------------------------------------------------------------------------------

uint8_t OpnaBoard::read(Port port, uint64_t now) {
  // An overflow due at or before `now` must already show in the status read below.
  advance_to(now);
  const bool bank1 = state_.bank1_shown;
  switch (port) {
    case kAddress0:
      return static_cast<uint8_t>((state_.flags & (kFlagTimerA | kFlagTimerB)) | busy(now));
    case kData0:
      return read_register(0, state_.address[0]);
    case kAddress1:
      if (!bank1) return kOpenBus;
      // The emulated memory is ready at once: in memory-access mode BRDY reads as set,
      // also right after a flag reset.
      return static_cast<uint8_t>((state_.flags & kFlagBits) |
                                  (memory_access_mode() ? kFlagBrdy : 0) |
                                  (state_.playing ? kStatusPcmBusy : 0) | busy(now));
    case kData1:
      return bank1 ? read_register(1, state_.address[1]) : kOpenBus;
    case kBoardId:
      return static_cast<uint8_t>(kBoardIdBase | (bank1 ? kBank1Shown : 0));
    case kPcmFifo:
    case kPcmControl:
    case kPcmDac:
    case kPcmData:
    case kPcmMute:
      return pcm_.read(pcm_port(port), now);
    default:
      return kOpenBus;
  }
}

void OpnaBoard::write(Port port, uint8_t value, uint64_t now) {
  // What happened before this write must be worked out with the old settings, for example a timer
  // reload that came before its new preset.
  advance_to(now);
  switch (port) {
    case kAddress0:
      state_.address[0] = value;
      // The address alone sets the prescaler, with no data write needed: 2Eh stores 1, so each
      // data write after it keeps the chip busy for 101 clocks.
      if (value >= kPrescalerFirst && value <= kPrescalerLast)
        state_.prescaler = static_cast<uint8_t>(value - kPrescalerFirst);
      return;
    case kData0:
      write_register(0, state_.address[0], value, now);
      return;
    case kAddress1:
      if (state_.bank1_shown) state_.address[1] = value;
      return;
    case kData1:
      if (state_.bank1_shown) write_register(1, state_.address[1], value, now);
      return;
    case kBoardId:
      state_.bank1_shown = (value & kBank1Shown) != 0;
      return;
    case kPcmFifo:
    case kPcmControl:
    case kPcmDac:
    case kPcmData:
    case kPcmMute:
      pcm_.write(pcm_port(port), value, now);
      return;
    default:
      return;
  }
}

uint8_t OpnaBoard::read_register(int bank, uint8_t reg) {
  if (bank == 0) {
    // The jumper fills the top two bits and the other six read as ones: INT0 reads 3Fh, INT41
    // reads BFh.
    if (reg == kSsgPortA)
      return static_cast<uint8_t>(uint8_t(state_.jumper) << kJumperShift | kPortAIdle);
    if (reg < kSsgCount) return state_.regs[0][reg] & kSsgReadMask[reg];
    return reg == kChipId ? kChipIdValue : kOpenBus;
  }
  return reg == kAdpcmData ? memory_read() : kOpenBus;
}

uint8_t OpnaBoard::busy(uint64_t now) const {
  // A write at clock 1000 with prescaler 0 reads busy up to 1203 and ready from 1204.
  return now < state_.busy_until ? kStatusBusy : 0;
}

void OpnaBoard::write_register(int bank, uint8_t reg, uint8_t value, uint64_t now) {
  state_.busy_until = now + kBusyClocks[state_.prescaler];
  // Taken before the chip gets the write, since that write may move its memory address to the end.
  // The end flag is set only on that step, not again for writes made while already there.
  const bool was_at_end = chip_ != nullptr && chip_->adpcm_memory_at_end();
  if (chip_ != nullptr) chip_->opna_write(now, static_cast<uint8_t>(bank), reg, value);
  auto& regs = state_.regs[bank];
  if (bank == 0) {
    // timer_control() stores the register itself, because it has to compare the new value with the
    // old one.
    if (reg == kTimerControl) {
      timer_control(value, now);
      return;
    }
    regs[reg] = value;
    if (reg == kIrqEnable) state_.irq_enable = value & kFlagBits;
    return;
  }
  switch (reg) {
    case kAdpcmControl:
      adpcm_control(value, now);
      return;
    case kAdpcmData:
      regs[reg] = value;
      if (memory_access_mode() && (regs[kAdpcmControl] & kAdpcmRecord)) {
        if (!was_at_end && chip_ != nullptr && chip_->adpcm_memory_at_end())
          state_.flags |= kFlagEos;
        state_.flags |= kFlagBrdy;
      }
      return;
    case kFlagControl:
      if (value & kFlagReset) {
        state_.flags = 0;  // the flag reset leaves the mask as it was
      } else {
        regs[reg] = value;
        state_.flag_mask = value & kFlagBits;
      }
      return;
    case kAdpcmDeltaNLow:
    case kAdpcmDeltaNHigh:
      // The samples played so far must be counted at the old rate before the register changes.
      count_play_to(now);
      regs[reg] = value;
      return;
    default:
      regs[reg] = value;
  }
}

// --- timers ------------------------------------------------------------------------------------

void OpnaBoard::timer_control(uint8_t value, uint64_t now) {
  const uint8_t old = state_.regs[0][kTimerControl];
  // The reset bits are strobes: they clear a flag and are not kept.
  state_.regs[0][kTimerControl] = value & static_cast<uint8_t>(~(kResetA | kResetB));
  if (value & kResetA) state_.flags &= static_cast<uint8_t>(~kFlagTimerA);
  if (value & kResetB) state_.flags &= static_cast<uint8_t>(~kFlagTimerB);
  // Only a stopped timer or a LOAD bit that rises starts a period. A driver that writes 27h to
  // clear a flag, with LOAD still set, leaves the running period undisturbed.
  auto load = [&](Timer& t, uint8_t bit, uint32_t period) {
    if (!(value & bit)) {
      t.running = false;
    } else if (!(old & bit) || !t.running) {
      t.running = true;
      t.period = period;
      t.next = now + period;
    }
  };
  load(state_.a, kLoadA, timer_a_period());
  load(state_.b, kLoadB, timer_b_period());
}

void OpnaBoard::advance_to(uint64_t now) {
  const uint8_t control = state_.regs[0][kTimerControl];
  auto run = [&](Timer& t, uint8_t enable, uint8_t flag, uint32_t preset) {
    // An overflow exactly at `now` has happened.
    if (!t.running || t.next > now) return;
    // Without the enable bit the flag stays as it was, but the timer still reloads and runs on.
    if (control & enable) state_.flags |= flag;
    // The counter reloads from the preset at every overflow; no register changes while
    // the machine runs up to `now`, so the rest of the overflows come at one period.
    t.period = preset;
    t.next += preset;
    // Skips the remaining overflows and leaves `next` after `now`. With a preset of 100, an
    // overflow at 1000 and `now` at 1250, `next` becomes 1100, then (150 / 100 + 1) * 100 is
    // added, giving 1300.
    if (t.next <= now) t.next += ((now - t.next) / preset + 1) * preset;
  };
  run(state_.a, kEnableA, kFlagTimerA, timer_a_period());
  run(state_.b, kEnableB, kFlagTimerB, timer_b_period());
  if (state_.playing && play_end() <= now) {
    state_.playing = false;
    state_.flags |= kFlagEos;
  }
  pcm_.advance_to(now);
}

uint64_t OpnaBoard::next_event() const {
  const uint8_t control = state_.regs[0][kTimerControl];
  uint64_t next = kNoEvent;
  // A timer whose enable bit is off sets no flag, so its overflows are not events; advance_to()
  // catches up on them later.
  if (state_.a.running && (control & kEnableA)) next = std::min(next, state_.a.next);
  if (state_.b.running && (control & kEnableB)) next = std::min(next, state_.b.next);
  if (state_.playing) next = std::min(next, play_end());
  return std::min(next, pcm_.next_event());
}

// --- ADPCM memory and player -------------------------------------------------------------------

bool OpnaBoard::memory_access_mode() const {
  return (state_.regs[1][kAdpcmControl] & (kAdpcmStart | kAdpcmMemData)) == kAdpcmMemData;
}

void OpnaBoard::adpcm_control(uint8_t value, uint64_t now) {
  count_play_to(now);
  // The reset wins over the other bits, and the register is kept as 0.
  if (value & kAdpcmReset) {
    state_.regs[1][kAdpcmControl] = 0;
    state_.playing = false;
    return;
  }
  state_.regs[1][kAdpcmControl] = value;
  if (value & kAdpcmStart) {
    const auto& r = state_.regs[1];
    // A start during play begins again from zero progress. The length is fixed here, so addresses
    // written later count only from the next start.
    state_.playing = true;
    state_.play_mark = now;
    state_.play_done = 0;
    state_.play_length = sound::adpcm_play_length(
        value, r[kAdpcmMode], static_cast<uint16_t>(r[kAdpcmStartHigh] << 8 | r[kAdpcmStartLow]),
        static_cast<uint16_t>(r[kAdpcmStopHigh] << 8 | r[kAdpcmStopLow]));
    return;
  }
  // Stopping this way sets no end flag; that comes only from advance_to() when the player reaches
  // its end.
  state_.playing = false;
  if (value & kAdpcmMemData) state_.flags |= kFlagBrdy;  // ready for the first byte
}

void OpnaBoard::count_play_to(uint64_t now) {
  if (!state_.playing || now <= state_.play_mark) return;
  // Only whole samples are counted, and the mark moves by just those, so the rest is not lost: 400
  // clocks after the mark make 2 samples, and 112 clocks carry over to the next call.
  const uint64_t samples = (now - state_.play_mark) / kClocksPerSample;
  state_.play_done += samples * delta_n();
  state_.play_mark += samples * kClocksPerSample;
}

uint64_t OpnaBoard::play_end() const {
  const uint64_t dn = delta_n();
  if (state_.play_length == 0 || dn == 0) return kNoEvent;
  // Also keeps the unsigned subtraction below from wrapping.
  if (state_.play_done >= state_.play_length) return state_.play_mark;
  // Rounds up to the sample that reaches the end: with 1000 to go and a step of 300, 3 samples
  // make only 900, so it takes 4.
  const uint64_t samples = (state_.play_length - state_.play_done + dn - 1) / dn;
  return state_.play_mark + samples * kClocksPerSample;
}

uint8_t OpnaBoard::memory_read() {
  if (chip_ == nullptr) return kOpenBus;
  // The chip is read in any mode, but only a read in memory-access mode with the record bit off
  // touches the flags.
  const bool reading = memory_access_mode() && !(state_.regs[1][kAdpcmControl] & kAdpcmRecord);
  const bool was_at_end = chip_->adpcm_memory_at_end();
  const uint8_t value = chip_->adpcm_memory_read();
  if (reading) {
    if (!was_at_end && chip_->adpcm_memory_at_end()) state_.flags |= kFlagEos;
    state_.flags |= kFlagBrdy;
  }
  return value;
}

}  // namespace tavik
