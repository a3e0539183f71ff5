#include "machine/opna_board.h"

#include <algorithm>
#include <stdexcept>

namespace tavik {

namespace {

constexpr uint64_t kTimerAClocks = 144;   // one output sample per count
constexpr uint64_t kTimerBClocks = 2304;  // sixteen samples per count

// The first bank's registers that the chip lets a driver read back: the SSG's, with the
// bits each has. 0Eh (I/O port A) reads the board's jumper instead; 0Fh reads as written.
constexpr uint8_t kSsgReadMask[16] = {0xFF, 0x0F, 0xFF, 0x0F, 0xFF, 0x0F, 0x1F, 0xFF,
                                      0x1F, 0x1F, 0x1F, 0xFF, 0xFF, 0x0F, 0xFF, 0xFF};
constexpr uint8_t kSsgPortA = 0x0E;
constexpr uint8_t kChipIdRegister = 0xFF;
constexpr uint8_t kChipId = 0x01;  // the YM2608

// Registers with a meaning here (the rest matter only to the synthesiser).
constexpr uint8_t kTimerAHigh = 0x24, kTimerALow = 0x25, kTimerB = 0x26, kTimerControl = 0x27;
constexpr uint8_t kIrqEnable = 0x29;
// In the second bank:
constexpr uint8_t kAdpcmControl = 0x00, kAdpcmMode = 0x01, kAdpcmStart = 0x02, kAdpcmStop = 0x04,
                  kAdpcmData = 0x08, kAdpcmDeltaN = 0x09, kAdpcmLimit = 0x0C, kFlagControl = 0x10;

// 100h bits.
constexpr uint8_t kStart = 0x80, kRecord = 0x40, kMemData = 0x20, kRepeat = 0x10, kReset = 0x01;

constexpr uint8_t kBoardIdBase = 0x40;  // the 86 board at 0188h

Pcm86::Port pcm_port(OpnaBoard::Port port) {
  return static_cast<Pcm86::Port>(port - OpnaBoard::kPcmFifo);
}

}  // namespace

OpnaBoard::OpnaBoard() : ram_(kAdpcmRamBytes, 0) {}

void OpnaBoard::restore(const State& s, std::vector<uint8_t> ram) {
  if (ram.size() != kAdpcmRamBytes) throw std::invalid_argument("ADPCM memory of a wrong size");
  state_ = s;
  ram_ = std::move(ram);
  Pcm86::State pcm;
  pcm.volume = s.pcm[0];
  pcm.control = static_cast<uint8_t>(s.pcm[1] & ~Pcm86::kIrqFlag);
  pcm.format = s.pcm[2];
  pcm.threshold = s.pcm[3];
  pcm.mute = s.pcm[4];
  if ((pcm.volume & Pcm86::kVolumeSelectMask) == Pcm86::kVolumePcm)
    pcm.attenuation = pcm.volume & 15;
  pcm_.restore(pcm);
}

OpnaBoard::State OpnaBoard::state() const {
  State s = state_;
  const Pcm86::State& p = pcm_.state();
  s.pcm = {p.volume, p.control, p.format, p.threshold, p.mute};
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

bool OpnaBoard::irq_line() const {
  return (state_.flags & state_.irq_enable & ~state_.flag_mask & 0x1F) != 0 || pcm_.irq_line();
}

uint32_t OpnaBoard::timer_a_period() const {
  const auto& r = state_.regs[0];
  const uint32_t na = uint32_t{r[kTimerAHigh]} << 2 | (r[kTimerALow] & 3);
  return static_cast<uint32_t>((1024 - na) * kTimerAClocks);
}

uint32_t OpnaBoard::timer_b_period() const {
  return static_cast<uint32_t>((256 - state_.regs[0][kTimerB]) * kTimerBClocks);
}

// --- ports -------------------------------------------------------------------------------------

uint8_t OpnaBoard::read(Port port, uint64_t now) {
  advance_to(now);
  const bool bank1 = state_.bank1_shown;
  switch (port) {
    case kAddress0:
      return state_.flags & (kFlagTimerA | kFlagTimerB);  // BUSY is never set
    case kData0:
      return read_register(0, state_.address[0]);
    case kAddress1:
      if (!bank1) return 0xFF;
      return static_cast<uint8_t>((state_.flags & 0x1F) | (state_.playing ? kStatusPcmBusy : 0));
    case kData1:
      return bank1 ? read_register(1, state_.address[1]) : 0xFF;
    case kBoardId:
      return static_cast<uint8_t>(kBoardIdBase | (bank1 ? 1 : 0));
    case kPcmFifo:
    case kPcmControl:
    case kPcmDac:
    case kPcmData:
    case kPcmMute:
      return pcm_.read(pcm_port(port), now);
    default:
      return 0xFF;
  }
}

void OpnaBoard::write(Port port, uint8_t value, uint64_t now) {
  advance_to(now);
  switch (port) {
    case kAddress0:
      state_.address[0] = value;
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
      state_.bank1_shown = (value & 1) != 0;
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
    if (reg == kSsgPortA) return static_cast<uint8_t>(uint8_t(state_.jumper) << 6 | 0x3F);
    if (reg < 0x10) return state_.regs[0][reg] & kSsgReadMask[reg];
    return reg == kChipIdRegister ? kChipId : 0xFF;
  }
  return reg == kAdpcmData ? memory_read() : 0xFF;
}

void OpnaBoard::write_register(int bank, uint8_t reg, uint8_t value, uint64_t now) {
  if (sink_ != nullptr) sink_->opna_write(now, static_cast<uint8_t>(bank), reg, value);
  auto& regs = state_.regs[bank];
  if (bank == 0) {
    if (reg == kTimerControl) {
      timer_control(value, now);
      return;
    }
    regs[reg] = value;
    if (reg == kIrqEnable) state_.irq_enable = value & 0x1F;
    return;
  }
  switch (reg) {
    case kAdpcmControl:
      adpcm_control(value, now);
      return;
    case kAdpcmData:
      regs[reg] = value;
      memory_write(value);
      return;
    case kFlagControl:
      if (value & 0x80) {
        state_.flags = 0;  // the flag reset leaves the mask as it was
      } else {
        regs[reg] = value;
        state_.flag_mask = value & 0x1F;
      }
      return;
    case kAdpcmDeltaN:
    case kAdpcmDeltaN + 1:
      count_play_to(now);
      regs[reg] = value;
      return;
    default:
      regs[reg] = value;
      // A new start address (or address unit) is where the next memory access begins.
      if (reg == kAdpcmMode || reg == kAdpcmStart || reg == kAdpcmStart + 1)
        state_.mem_reload = true;
  }
}

// --- timers ------------------------------------------------------------------------------------

void OpnaBoard::timer_control(uint8_t value, uint64_t now) {
  const uint8_t old = state_.regs[0][kTimerControl];
  // The reset bits are strobes: they clear a flag and are not kept.
  state_.regs[0][kTimerControl] = value & 0xCF;
  if (value & 0x10) state_.flags &= static_cast<uint8_t>(~kFlagTimerA);
  if (value & 0x20) state_.flags &= static_cast<uint8_t>(~kFlagTimerB);
  auto load = [&](Timer& t, uint8_t bit, uint32_t period) {
    if (!(value & bit)) {
      t.running = false;
    } else if (!(old & bit) || !t.running) {
      t.running = true;
      t.period = period;
      t.next = now + period;
    }
  };
  load(state_.a, 0x01, timer_a_period());
  load(state_.b, 0x02, timer_b_period());
}

void OpnaBoard::advance_to(uint64_t now) {
  const uint8_t control = state_.regs[0][kTimerControl];
  auto run = [&](Timer& t, uint8_t enable, uint8_t flag, uint32_t preset) {
    if (!t.running || t.next > now) return;
    if (control & enable) state_.flags |= flag;
    // The counter reloads from the preset at every overflow; no register changes while
    // the machine runs up to `now`, so the rest of the overflows come at one period.
    t.period = preset;
    t.next += preset;
    if (t.next <= now) t.next += ((now - t.next) / preset + 1) * preset;
  };
  run(state_.a, 0x04, kFlagTimerA, timer_a_period());
  run(state_.b, 0x08, kFlagTimerB, timer_b_period());
  if (state_.playing && play_end() <= now) {
    state_.playing = false;
    state_.flags |= kFlagEos;
  }
  pcm_.advance_to(now);
}

uint64_t OpnaBoard::next_event() const {
  const uint8_t control = state_.regs[0][kTimerControl];
  uint64_t next = kNoEvent;
  if (state_.a.running && (control & 0x04)) next = std::min(next, state_.a.next);
  if (state_.b.running && (control & 0x08)) next = std::min(next, state_.b.next);
  if (state_.playing) next = std::min(next, play_end());
  return std::min(next, pcm_.next_event());
}

// --- ADPCM memory and player -------------------------------------------------------------------

uint32_t OpnaBoard::address_unit() const {
  // 101h bit 1: x8 memory, addressed in 32-byte units; else x1 memory in 4-byte units.
  return (state_.regs[1][kAdpcmMode] & 0x02) ? 32 : 4;
}

uint32_t OpnaBoard::adpcm_address(uint8_t low_reg) const {
  const auto& r = state_.regs[1];
  return (uint32_t{r[low_reg + 1]} << 8 | r[low_reg]) * address_unit();
}

bool OpnaBoard::memory_access_mode() const {
  return (state_.regs[1][kAdpcmControl] & (kStart | kMemData)) == kMemData;
}

void OpnaBoard::adpcm_control(uint8_t value, uint64_t now) {
  count_play_to(now);
  if (value & kReset) {
    state_.regs[1][kAdpcmControl] = 0;
    state_.playing = false;
    return;
  }
  state_.regs[1][kAdpcmControl] = value;
  if (value & kStart) {
    state_.playing = true;
    state_.play_mark = now;
    state_.play_done = 0;
    // Played from memory without repeat, the player stops after the end unit's last
    // nibble; fed by the CPU, or repeating, it plays until it is told to stop.
    const uint64_t start = adpcm_address(kAdpcmStart);
    const uint64_t end = adpcm_address(kAdpcmStop) + address_unit();
    state_.play_length =
        ((value & kMemData) && !(value & kRepeat) && end > start) ? (end - start) * 2 * 65536 : 0;
    return;
  }
  state_.playing = false;
  if (value & kMemData) {
    // Ready for the first byte; the first access starts at the start address.
    state_.mem_reload = true;
    state_.flags |= kFlagBrdy;
  }
}

void OpnaBoard::count_play_to(uint64_t now) {
  if (!state_.playing || now <= state_.play_mark) return;
  const auto& r = state_.regs[1];
  const uint64_t delta_n = uint64_t{r[kAdpcmDeltaN + 1]} << 8 | r[kAdpcmDeltaN];
  const uint64_t samples = (now - state_.play_mark) / kClocksPerSample;
  state_.play_done += samples * delta_n;
  state_.play_mark += samples * kClocksPerSample;
}

uint64_t OpnaBoard::play_end() const {
  const auto& r = state_.regs[1];
  const uint64_t delta_n = uint64_t{r[kAdpcmDeltaN + 1]} << 8 | r[kAdpcmDeltaN];
  if (state_.play_length == 0 || delta_n == 0) return kNoEvent;
  if (state_.play_done >= state_.play_length) return state_.play_mark;
  const uint64_t samples = (state_.play_length - state_.play_done + delta_n - 1) / delta_n;
  return state_.play_mark + samples * kClocksPerSample;
}

// Where the pointer goes after an access: round at the limit address, stopping at the end
// address with the end flag.
void OpnaBoard::memory_step() {
  ++state_.mem_pointer;
  if (state_.mem_pointer == adpcm_address(kAdpcmStop) + address_unit()) {
    state_.mem_at_end = true;
    state_.flags |= kFlagEos;
  }
  if (state_.mem_pointer == adpcm_address(kAdpcmLimit)) state_.mem_pointer = 0;
}

void OpnaBoard::memory_write(uint8_t value) {
  const uint8_t mode = state_.regs[1][kAdpcmControl];
  if (!memory_access_mode() || !(mode & kRecord)) return;  // data for the player
  if (state_.mem_reload) {
    state_.mem_pointer = adpcm_address(kAdpcmStart);
    state_.mem_reload = false;
    state_.mem_at_end = false;
  }
  if (!state_.mem_at_end) {
    ram_[state_.mem_pointer % kAdpcmRamBytes] = value;
    memory_step();
  }
  state_.flags |= kFlagBrdy;
}

uint8_t OpnaBoard::memory_read() {
  const uint8_t mode = state_.regs[1][kAdpcmControl];
  if (!memory_access_mode() || (mode & kRecord)) return state_.mem_latch;
  if (state_.mem_reload) {
    state_.mem_pointer = adpcm_address(kAdpcmStart);
    state_.mem_reload = false;
    state_.mem_at_end = false;
    state_.mem_dummy_reads = 2;
  }
  // The chip reads ahead: the first two reads after the start give what its latch held.
  if (state_.mem_dummy_reads > 0) {
    --state_.mem_dummy_reads;
  } else if (!state_.mem_at_end) {
    state_.mem_latch = ram_[state_.mem_pointer % kAdpcmRamBytes];
    memory_step();
  }
  state_.flags |= kFlagBrdy;
  return state_.mem_latch;
}

}  // namespace tavik
