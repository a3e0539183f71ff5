#include "box/chip_recorder.h"

#include <algorithm>

#include "sound/log_player.h"
#include "sound/opna_registers.h"

namespace tavik {

std::vector<sound::RegisterWrite> chip_snapshot(const sound::Opna& chip) {
  using namespace sound::reg;
  const sound::Opna::Registers& regs = chip.registers();
  std::vector<sound::RegisterWrite> out;
  auto put = [&](uint8_t port, unsigned r, uint8_t value) {
    out.push_back({0, port, static_cast<uint8_t>(r), value});
  };
  auto keep = [&](uint8_t port, unsigned r) { put(port, r, regs[port][r]); };
  // The mode first: without 29h bit 7 a chip has three FM channels.
  keep(0, kIrqEnable);
  keep(0, kLfo);
  for (unsigned r : {kTimerAHigh, kTimerALow, kTimerB}) keep(0, r);
  // Channel 3's mode, without the timer bits (which would start the timers).
  put(0, kTimerControl, regs[0][kTimerControl] & kChannel3Mode);
  for (unsigned r = kSsgFirst; r <= kSsgEnvelopeShape; ++r) keep(0, r);
  // The rhythm levels (not the key register 10h).
  keep(0, kRhythmTotalLevel);
  for (unsigned r = kRhythmLevelFirst; r <= kRhythmLevelLast; ++r) keep(0, r);
  for (uint8_t bank = 0; bank < 2; ++bank) {
    for (unsigned r = kFmOperatorFirst; r <= kFmOperatorLast; ++r)
      if ((r & 3) != 3) keep(bank, r);
    for (unsigned c = 0; c < 3; ++c) keep(bank, kFmAlgorithm + c);
    for (unsigned c = 0; c < 3; ++c) keep(bank, kFmPan + c);
    // Each high byte before its low byte, which takes the latched high byte with it.
    for (unsigned c = 0; c < 3; ++c) {
      keep(bank, kFmFnumHigh + c);
      keep(bank, kFmFnumLow + c);
    }
    if (bank == 0)
      for (unsigned i = 0; i < 3; ++i) {
        keep(0, kFmSpecialHigh + i);
        keep(0, kFmSpecialLow + i);
      }
  }
  // The ADPCM memory, uploaded as a driver does it, up to its last byte in use.
  const std::vector<uint8_t>& memory = chip.adpcm_memory().bytes();
  auto used = std::find_if(memory.rbegin(), memory.rend(), [](uint8_t b) { return b != 0; });
  const size_t bytes = static_cast<size_t>(memory.rend() - used);
  if (bytes > 0) {
    // In 32-byte units from address 0 to the end of the memory.
    constexpr uint16_t kLastUnit = sound::kAdpcmMemoryBytes / 32 - 1;
    put(1, kAdpcmControl, kAdpcmReset);
    put(1, kAdpcmMode, kAdpcmX8);
    put(1, kAdpcmStartLow, 0x00);
    put(1, kAdpcmStartHigh, 0x00);
    put(1, kAdpcmStopLow, kLastUnit & 0xFF);
    put(1, kAdpcmStopHigh, kLastUnit >> 8);
    put(1, kAdpcmControl, kAdpcmRecord | kAdpcmMemData);
    for (size_t i = 0; i < bytes; ++i) put(1, kAdpcmData, memory[i]);
    put(1, kAdpcmControl, 0x00);
    put(1, kAdpcmControl, kAdpcmReset);
  }
  // ADPCM-B's settings and the flag mask (not 100h, which starts or resets, nor the data).
  for (unsigned r = kAdpcmMode; r <= kAdpcmLimitHigh; ++r)
    if (r != kAdpcmData) keep(1, r);
  keep(1, kFlagControl);
  // Last, a key-on for each channel that holds a note: its envelope starts again from the
  // attack, the nearest a log comes to a note under way.
  constexpr uint8_t kChannelCode[] = {0, 1, 2, 4, 5, 6};
  for (int c = 0; c < 6; ++c) {
    const auto slots = static_cast<uint8_t>(chip.keyed_slots(c) << 4);
    if (slots != 0) put(0, kKeyOnOff, slots | kChannelCode[c]);
  }
  return out;
}

void ChipRecorder::snapshot(const sound::Opna& chip) {
  if (!log_) return;
  for (const sound::RegisterWrite& w : chip_snapshot(chip))
    *log_ << sound::format_register_write(w);
}

void ChipRecorder::chip_write(const sound::RegisterWrite& w) {
  if (log_) *log_ << sound::format_register_write(w);
  if (sound::keys_rhythm(w.port, w.reg, w.value)) rhythm_keyed_ = true;
}

}  // namespace tavik
