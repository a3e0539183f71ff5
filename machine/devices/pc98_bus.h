// The PC-98 hardware that guest code reaches through I/O ports and interrupt lines, and
// the machine's clock. The x86 core calls this interface; the devices (interrupt
// controllers, interval timer, sound board) implement it, so either side can be built
// and tested without the other.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>

namespace tavik {

// Machine time counts master clocks of the sound board's chip (7.9872 MHz). One output
// sample of the chip is 144 clocks, so the devices and the synthesiser share one time base.
inline constexpr uint64_t kMasterClockHz = 7'987'200;
inline constexpr uint64_t kClocksPerSample = 144;
inline constexpr uint64_t kNoEvent = std::numeric_limits<uint64_t>::max();

class Pc98Bus {
 public:
  virtual ~Pc98Bus() = default;

  // Port I/O from guest code. A port no device answers reads FFh; writes to it are dropped.
  virtual uint8_t in8(uint16_t port) = 0;
  virtual void out8(uint16_t port, uint8_t value) = 0;

  // Time passes: the devices run their timers and raise their lines up to `now`.
  virtual void advance_to(uint64_t now) = 0;
  // The machine time of the next device event (a timer overflow), or kNoEvent.
  virtual uint64_t next_event() const = 0;

  // Called by the core when interrupts are enabled: the vector of the interrupt the
  // controllers deliver now, if any; the controllers then mark it in service.
  virtual std::optional<uint8_t> take_interrupt() = 0;
};

// The sound chip behind the board's bus: every register write, with its machine time, and
// the reads of the chip's ADPCM memory through its data register. `port` is 0 for the
// chip's first register bank and 1 for its second.
class OpnaChipPort {
 public:
  virtual ~OpnaChipPort() = default;
  virtual void opna_write(uint64_t now, uint8_t port, uint8_t reg, uint8_t value) = 0;
  // The data register read in memory-read mode (the last byte read otherwise).
  virtual uint8_t adpcm_memory_read() = 0;
  // True once a memory access passed the stop address.
  virtual bool adpcm_memory_at_end() const = 0;
};

}  // namespace tavik
