// The PC-98 hardware a driver reaches through ports and interrupt lines, as one Pc98Bus:
// the interrupt controllers, the interval timer and the sound board, with the ports routed
// to them through one table and their lines wired as on the machine (the timer's counter 0
// on IRQ0, the sound board on the IRQ of its INT jumper), and the sound board's chip. The
// devices read the machine's one clock, which the hardware is given.
//
// Port accesses happen at the clock's time: the core advances the devices to it before it
// lets an instruction reach a port.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "machine/devices/opna_board.h"
#include "machine/devices/opna_chip.h"
#include "machine/devices/pc98_bus.h"
#include "machine/devices/pic.h"
#include "machine/devices/pit.h"

namespace tavik {

class Pc98Hardware final : public Pc98Bus {
 public:
  // As at boot: the controllers programmed by the BIOS, the counters idle with counter 0's
  // output high, the sound board at power-up with its jumper at INT5. `clock` is the
  // machine time; it outlives the hardware.
  explicit Pc98Hardware(uint64_t& clock);
  // The board reaches its own chip, and the clock is its machine's: never copied.
  Pc98Hardware(const Pc98Hardware&) = delete;
  Pc98Hardware& operator=(const Pc98Hardware&) = delete;

  uint8_t in8(uint16_t port) override;
  void out8(uint16_t port, uint8_t value) override;
  void advance_to(uint64_t now) override;
  uint64_t next_event() const override;
  std::optional<uint8_t> take_interrupt() override;

  uint64_t now() const { return clock_; }

  // Moves the sound board's interrupt to another INT (INT5 unless set).
  void set_jumper(OpnaBoard::IntJumper jumper);

  PicPair& pics() { return pics_; }
  Pit8253& pit() { return pit_; }
  OpnaBoard& board() { return board_; }
  OpnaChip& chip() { return chip_; }
  const OpnaChip& chip() const { return chip_; }
  const PicPair& pics() const { return pics_; }
  const Pit8253& pit() const { return pit_; }
  const OpnaBoard& board() const { return board_; }

  // Everything the devices hold, for the saved machine, with the clock they read.
  struct State {
    uint64_t now = 0;
    Pic8259::State master, slave;
    Pit8253::State pit;
    OpnaBoard::State board;
    std::vector<uint8_t> chip;  // OpnaChip::save()
  };
  State save() const;
  // Throws std::invalid_argument when the state cannot be the devices' (a chip's state
  // that its save cannot have written).
  void restore(State s);

 private:
  struct PortRow;
  static const PortRow kPorts[];
  static const PortRow* find_port(uint16_t port);

  // After a device changed, its line into the controllers follows it.
  void sync_lines();

  uint64_t& clock_;
  Pit8253 pit_;
  OpnaChip chip_;
  OpnaBoard board_;
  PicPair pics_;  // after the devices: it starts with their lines' levels
};

}  // namespace tavik
