// The 86 board's PCM unit, as a driver sees it: a 32 KB byte FIFO that a 16-bit stereo
// DAC empties at one of eight rates of the 44.1 kHz family, in 8- or 16-bit, mono or
// stereo frames, with an interrupt when the FIFO falls below a threshold. The samples
// are not mixed here: each value the DAC takes goes, with its machine time, to a
// PcmDacSink when one is set.
//
// Ports: A466h (write: the board's volume, selector in bits 7-5, attenuation in 3-0;
// read: FIFO full in bit 7, empty in bit 6, the sample clock in bit 0), A468h (control:
// PLAY, REC, IRQEN, IRQ, RESET, rate code), A46Ah (the frame format, or with IRQEN set the
// threshold), A46Ch (FIFO data) and A66Eh (mute, read back as written).
#pragma once

#include <array>
#include <cstdint>

#include "machine/devices/pc98_bus.h"

namespace tavik {

// Where the DAC's output goes: the value it holds from `now` on, and the attenuation (0
// loudest, 15 quietest) the board's volume gives the PCM from `now` on.
class PcmDacSink {
 public:
  virtual ~PcmDacSink() = default;
  virtual void pcm_output(uint64_t now, int16_t left, int16_t right) = 0;
  virtual void pcm_attenuation(uint64_t now, uint8_t attenuation) = 0;
};

class Pcm86 {
 public:
  enum Port : uint8_t { kVolume, kControl, kFormat, kData, kMute };

  static constexpr uint32_t kFifoBytes = 32 * 1024;
  // A468h bits.
  static constexpr uint8_t kPlay = 0x80, kRecord = 0x40, kIrqEnable = 0x20, kIrqFlag = 0x10,
                           kReset = 0x08, kRateMask = 0x07;
  // A46Ah format bits.
  static constexpr uint8_t kEightBit = 0x40, kLeft = 0x20, kRight = 0x10;
  // A466h: bits 7-5 = 101b select the PCM's volume.
  static constexpr uint8_t kVolumeSelectMask = 0xE0, kVolumePcm = 0xA0;
  // A466h as read.
  static constexpr uint8_t kFull = 0x80, kEmpty = 0x40, kSampleClock = 0x01;
  // Power-up: 16-bit stereo, a threshold of 128 bytes (code 0).
  static constexpr uint8_t kResetFormat = 0x32;
  static constexpr uint32_t kThresholdUnit = 128;  // bytes per threshold code step, code + 1

  // The rates, 44,100 Hz x num / 32 by rate code.
  static constexpr std::array<uint8_t, 8> kRateNumerator = {32, 24, 16, 12, 8, 6, 4, 3};
  static constexpr uint32_t kRateBase = 44'100;
  static constexpr uint32_t kRateDenominator = 32;
  // The frame clock counts kRateBase x numerator per master clock; a frame is due every
  // kClockPeriod, so that a period of code c is kMasterClockHz x 32 / (44,100 x numerator)
  // clocks.
  static constexpr uint64_t kClockPeriod = kMasterClockHz * kRateDenominator;

  struct State {
    uint8_t volume = 0, control = 0, format = kResetFormat, threshold = 0, mute = 0;
    uint8_t attenuation = 0;  // the PCM's, from the last A466h write that selected it
    bool irq = false;         // the FIFO interrupt is pending
    std::array<uint8_t, kFifoBytes> fifo{};
    uint32_t head = 0, count = 0;  // the oldest byte and the bytes held
    uint64_t mark = 0;             // the machine time the frame clock was run to
    uint64_t phase = 0;            // the frame clock's progress, 0..kClockPeriod-1
    int16_t left = 0, right = 0;   // what the DAC holds
  };

  uint8_t read(Port port, uint64_t now);
  void write(Port port, uint8_t value, uint64_t now);

  // Runs the frame clock up to `now`: frames leave the FIFO and may raise the interrupt.
  void advance_to(uint64_t now);
  // When the interrupt is next raised, or kNoEvent.
  uint64_t next_event() const;
  bool irq_line() const { return state_.irq; }

  void set_sink(PcmDacSink* sink) { sink_ = sink; }
  const State& state() const { return state_; }
  void restore(const State& s);

  // The frame rate of a rate code, in Hz.
  static double rate_hz(unsigned code) {
    return double{kRateBase} * kRateNumerator[code & 7] / kRateDenominator;
  }
  // The FIFO bytes one frame takes in a format (0 when it plays nothing).
  static unsigned frame_bytes(uint8_t format);
  uint32_t threshold_bytes() const { return (uint32_t{state_.threshold} + 1) * kThresholdUnit; }

 private:
  bool running() const { return (state_.control & (kPlay | kRecord)) == kPlay; }
  // Clock progress per master clock, and per frame.
  uint64_t step() const;
  uint8_t pop();
  void take_frame(uint64_t at);
  void output(uint64_t at, int16_t left, int16_t right);

  State state_;
  PcmDacSink* sink_ = nullptr;
};

}  // namespace tavik
