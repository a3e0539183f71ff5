// The PC-98's two 8259A interrupt controllers: the master at ports 00h/02h (IRQ 0-7), the
// slave at 08h/0Ah (IRQ 8-15) on the master's IR7. Each chip is programmed as on the
// hardware (ICW1-4, OCW1-3) and keeps IRR, ISR and IMR; priorities rotate, EOIs are
// specific or not, and the special mask, poll and automatic EOI modes work.
//
// A request line is a level. In edge mode (what the PC-98 uses) a rising edge latches the
// request in IRR and a line that falls before the request is acknowledged withdraws it, so
// that a device which drops its line before the CPU takes the interrupt does not deliver
// it later. In level mode IRR follows the lines.
#pragma once

#include <cstdint>
#include <optional>

namespace tavik {

class Pic8259 {
 public:
  // Everything the chip holds; saved with the machine.
  struct State {
    uint8_t irr = 0;            // latched requests (edge mode)
    uint8_t isr = 0;            // in service
    uint8_t imr = 0xFF;         // masked lines
    uint8_t lines = 0;          // the request lines' levels
    uint8_t vector_base = 0;    // ICW2, bits 7-3
    uint8_t cascade = 0;        // ICW3: slave lines (master) or the slave's id
    uint8_t lowest = 7;         // the level of lowest priority (rotation)
    uint8_t init_step = 0;      // which ICW comes next on A0=1; 0 when initialised
    bool level_mode = false;    // ICW1 LTIM
    bool single = true;         // ICW1 SNGL
    bool expects_icw4 = false;  // ICW1 IC4
    bool auto_eoi = false;      // ICW4 AEOI
    bool fully_nested = false;  // ICW4 SFNM
    bool rotate_on_aeoi = false;
    bool special_mask = false;  // OCW3 SMM
    bool read_isr = false;      // OCW3 RR/RIS: the A0=0 read gives ISR
    bool poll = false;          // OCW3 P: the next A0=0 read is a poll
  };

  // Port access; `a0` is the chip's A0 input (the higher of its two ports).
  void write(bool a0, uint8_t value);
  uint8_t read(bool a0);

  void set_line(int level, bool high);

  // The request the chip would signal now (the highest priority one that the mask and the
  // levels in service let through), or nothing.
  std::optional<int> pending() const;
  // The first interrupt acknowledge: `level` goes in service (unless automatic EOI) and its
  // request is cleared. Returns the vector the chip puts on the bus.
  uint8_t acknowledge(int level);
  uint8_t vector_for(int level) const {
    return static_cast<uint8_t>(state_.vector_base | (level & 7));
  }

  const State& state() const { return state_; }
  void restore(const State& s) { state_ = s; }

 private:
  void initialise(uint8_t icw1);
  void command(uint8_t ocw2);
  void end_of_interrupt(int level, bool rotate);
  std::optional<int> highest_in_service() const;
  uint8_t requests() const { return state_.level_mode ? state_.lines : state_.irr; }

  State state_;
};

// The pair, cascaded on the master's IR7, as the PC-98 wires them. IRQ n < 8 is master
// level n; IRQ 8-15 is slave level n - 8.
class PicPair {
 public:
  static constexpr int kCascadeLevel = 7;

  // As the PC-98's BIOS leaves them: master ICW 11h 08h 80h 1Dh (edge, vectors 08h-0Fh,
  // slave on IR7, special fully nested), slave ICW 11h 10h 07h 09h (vectors 10h-17h), every
  // line masked but the cascade. `lines` are the IRQ lines' levels at boot (bit n for
  // IRQ n): a line that is high then is no request.
  explicit PicPair(uint16_t lines = 0);

  // Ports 00h, 02h (master) and 08h, 0Ah (slave); other ports are not ours.
  uint8_t read(uint16_t port);
  void write(uint16_t port, uint8_t value);

  void set_irq(int irq, bool high);
  // Both acknowledge cycles: the vector delivered, or nothing when no request passes.
  std::optional<uint8_t> take_interrupt();

  Pic8259& master() { return master_; }
  Pic8259& slave() { return slave_; }
  const Pic8259& master() const { return master_; }
  const Pic8259& slave() const { return slave_; }
  // After restoring either chip's state, so that the cascade line agrees with the slave.
  void sync_cascade();

 private:
  Pic8259 master_;
  Pic8259 slave_;
};

}  // namespace tavik
