// The sound board as a driver sees it: the bus side of the YM2608 (OPNA) at ports
// 0188h/018Ah (first register bank) and 018Ch/018Eh (second bank), with its status, ID,
// timers A and B, flags and interrupt line, plus the 86 board's own ports (the board ID at
// A460h and the PCM unit). The chip itself (its samples, its registers as they shape the
// sound, its ADPCM memory) is the synthesiser's: every register write goes, with its
// machine time, to the chip's port, and so do the reads of the ADPCM memory; the PCM
// unit's DAC values go to a PcmDacSink. The PCM unit's interrupt shares the board's line.
//
// The chip's timer rules hold, not a register-log player's: 24h holds bits 9-2 of timer A
// and 25h bits 1-0; a LOAD bit going from 0 to 1 in 27h copies the preset into the counter,
// an overflow reloads it from the preset by itself (so a new TA or TB takes effect at the
// next reload), and sets the timer's flag when its enable bit in 27h is set. The interrupt
// line is high while a flag is set whose enable in 29h is on and whose mask in the second
// bank's register 10h is off.
#pragma once

#include <array>
#include <cstdint>

#include "machine/devices/pc98_bus.h"
#include "machine/devices/pcm86.h"
#include "sound/opna_registers.h"

namespace tavik {

class OpnaBoard {
 public:
  // The ports, as the hardware's port table numbers them.
  enum Port : uint8_t {
    kAddress0,    // 0188h: address of bank 0; reads status 0
    kData0,       // 018Ah
    kAddress1,    // 018Ch: address of bank 1; reads status 1
    kData1,       // 018Eh
    kBoardId,     // A460h: reads the 86 board's ID; bit 0 written shows (1) or hides bank 1
    kPcmFifo,     // A466h
    kPcmControl,  // A468h
    kPcmDac,      // A46Ah
    kPcmData,     // A46Ch
    kPcmMute,     // A66Eh
  };

  // Status flags, as status 1 shows them (status 0 shows the timer flags).
  static constexpr uint8_t kFlagTimerA = sound::reg::kFlagTimerA;
  static constexpr uint8_t kFlagTimerB = sound::reg::kFlagTimerB;
  static constexpr uint8_t kFlagEos = sound::reg::kFlagEos;
  static constexpr uint8_t kFlagBrdy = sound::reg::kFlagBrdy;
  static constexpr uint8_t kFlagZero = sound::reg::kFlagZero;
  static constexpr uint8_t kStatusPcmBusy = sound::reg::kStatusPcmBusy;

  // The board's INT jumper, as SSG register 0Eh reads it in bits 7-6.
  enum class IntJumper : uint8_t { kInt0 = 0, kInt6 = 1, kInt41 = 2, kInt5 = 3 };

  struct Timer {
    bool running = false;
    uint32_t period = 0;  // master clocks of the period under way
    uint64_t next = 0;    // when it overflows
  };
  struct State {
    // Each bank's registers as the bus last wrote them: the timers, enables and masks and
    // the ADPCM player's settings act here, and the SSG's read back.
    std::array<std::array<uint8_t, 256>, 2> regs{};
    std::array<uint8_t, 2> address{};
    uint8_t flags = 0;
    uint8_t irq_enable = 0x1F;  // 29h bits 4-0; all on at power-up, as an OPN board has them
    uint8_t flag_mask = 0x1C;   // bank 1's 10h bits 4-0; the ADPCM flags masked at power-up
    Timer a, b;
    // The ADPCM player, for its busy and end flags (the samples are the chip's).
    // Progress is counted as sound::adpcm_play_length counts it.
    bool playing = false;
    uint64_t play_mark = 0;    // the machine time `play_done` was counted to
    uint64_t play_done = 0;    // progress so far
    uint64_t play_length = 0;  // progress at the end address (0 when it plays on)
    // The chip is busy with a data write until this time (status bit 7); the prescaler
    // (an address write of 2Dh-2Fh) sets how long a write keeps it busy.
    uint64_t busy_until = 0;
    uint8_t prescaler = 0;  // 0: 2Dh, the boards' default; 1: 2Eh; 2: 2Fh
    IntJumper jumper = IntJumper::kInt5;
    bool bank1_shown = true;  // A460h bit 0
    // The PCM unit's whole state: its registers, FIFO, frame clock and DAC value.
    Pcm86::State pcm;
  };

  uint8_t read(Port port, uint64_t now);
  void write(Port port, uint8_t value, uint64_t now);

  // Runs the timers up to `now`.
  void advance_to(uint64_t now);
  // When a timer next sets a flag (or the ADPCM player ends), or kNoEvent.
  uint64_t next_event() const;

  bool irq_line() const;
  // The IRQ the jumper routes the line to: INT0 = 3, INT41 = 10, INT5 = 12, INT6 = 13.
  int irq() const;
  void set_jumper(IntJumper j) { state_.jumper = j; }

  // The chip the bus reaches; the board is mute and reads no memory without one.
  void attach(OpnaChipPort* chip) { chip_ = chip; }

  void set_pcm_sink(PcmDacSink* sink) { pcm_.set_sink(sink); }
  const Pcm86& pcm() const { return pcm_; }

  // The board's state, with the PCM unit's as it stands.
  State state() const;
  void restore(const State& s);

 private:
  void write_register(int bank, uint8_t reg, uint8_t value, uint64_t now);
  uint8_t read_register(int bank, uint8_t reg);
  void timer_control(uint8_t value, uint64_t now);
  void adpcm_control(uint8_t value, uint64_t now);
  uint8_t memory_read();
  uint8_t busy(uint64_t now) const;
  bool memory_access_mode() const;
  uint32_t timer_a_period() const;
  uint32_t timer_b_period() const;
  uint64_t delta_n() const;
  void count_play_to(uint64_t now);
  uint64_t play_end() const;

  State state_;
  Pcm86 pcm_;
  OpnaChipPort* chip_ = nullptr;
};

}  // namespace tavik
