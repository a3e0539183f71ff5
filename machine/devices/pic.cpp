#include "machine/devices/pic.h"

namespace tavik {

namespace {

constexpr uint8_t bit(int level) {
  return static_cast<uint8_t>(1u << (level & 7));
}

// ICW1 and OCW3 are told apart from OCW2 by bits 4 and 3 of a write with A0=0.
constexpr uint8_t kIcw1 = 0x10;
constexpr uint8_t kOcw3 = 0x08;

enum InitStep : uint8_t { kReady = 0, kIcw2 = 2, kIcw3 = 3, kIcw4 = 4 };

}  // namespace

void Pic8259::initialise(uint8_t icw1) {
  State& s = state_;
  s.level_mode = (icw1 & 0x08) != 0;
  s.single = (icw1 & 0x02) != 0;
  s.expects_icw4 = (icw1 & 0x01) != 0;
  // The edge sense is reset: a line that is high now must fall and rise again to request.
  s.irr = 0;
  s.isr = 0;
  s.imr = 0;
  s.lowest = 7;
  s.special_mask = false;
  s.read_isr = false;
  s.poll = false;
  s.rotate_on_aeoi = false;
  if (!s.expects_icw4) {
    s.auto_eoi = false;
    s.fully_nested = false;
  }
  s.init_step = kIcw2;
}

void Pic8259::write(bool a0, uint8_t value) {
  State& s = state_;
  if (!a0) {
    if (value & kIcw1) {
      initialise(value);
    } else if (value & kOcw3) {
      if (value & 0x40) s.special_mask = (value & 0x20) != 0;
      if (value & 0x02) s.read_isr = (value & 0x01) != 0;
      s.poll = (value & 0x04) != 0;
    } else {
      command(value);
    }
    return;
  }
  switch (s.init_step) {
    case kIcw2:
      s.vector_base = value & 0xF8;
      s.init_step = !s.single ? kIcw3 : s.expects_icw4 ? kIcw4 : kReady;
      return;
    case kIcw3:
      s.cascade = value;
      s.init_step = s.expects_icw4 ? kIcw4 : kReady;
      return;
    case kIcw4:
      s.auto_eoi = (value & 0x02) != 0;
      s.fully_nested = (value & 0x10) != 0;
      s.init_step = kReady;
      return;
    default:
      s.imr = value;  // OCW1
  }
}

uint8_t Pic8259::read(bool a0) {
  if (a0) return state_.imr;
  if (state_.poll) {
    // A poll is an acknowledge by reading: bit 7 says whether there was a request.
    state_.poll = false;
    const std::optional<int> level = pending();
    if (!level) return 0x00;
    acknowledge(*level);
    return static_cast<uint8_t>(0x80 | *level);
  }
  return state_.read_isr ? state_.isr : requests();
}

void Pic8259::command(uint8_t ocw2) {
  const int level = ocw2 & 7;
  switch (ocw2 >> 5) {
    case 0:  // rotate in automatic EOI mode: clear
      state_.rotate_on_aeoi = false;
      return;
    case 1:  // non-specific EOI
    case 5:  // rotate on non-specific EOI
      if (const std::optional<int> top = highest_in_service())
        end_of_interrupt(*top, (ocw2 >> 5) == 5);
      return;
    case 3:  // specific EOI
    case 7:  // rotate on specific EOI
      end_of_interrupt(level, (ocw2 >> 5) == 7);
      return;
    case 4:  // rotate in automatic EOI mode: set
      state_.rotate_on_aeoi = true;
      return;
    case 6:  // set priority: `level` becomes the lowest
      state_.lowest = static_cast<uint8_t>(level);
      return;
    default:  // 2: no operation
      return;
  }
}

void Pic8259::end_of_interrupt(int level, bool rotate) {
  state_.isr = static_cast<uint8_t>(state_.isr & ~bit(level));
  if (rotate) state_.lowest = static_cast<uint8_t>(level);
}

void Pic8259::set_line(int level, bool high) {
  const uint8_t b = bit(level);
  const bool was = (state_.lines & b) != 0;
  state_.lines = static_cast<uint8_t>(high ? (state_.lines | b) : (state_.lines & ~b));
  if (high && !was) state_.irr |= b;
  if (!high) state_.irr = static_cast<uint8_t>(state_.irr & ~b);
}

std::optional<int> Pic8259::highest_in_service() const {
  for (int p = 1; p <= 8; ++p) {
    const int level = (state_.lowest + p) & 7;
    if (state_.isr & bit(level)) return level;
  }
  return std::nullopt;
}

std::optional<int> Pic8259::pending() const {
  const State& s = state_;
  const uint8_t wanted = static_cast<uint8_t>(requests() & ~s.imr);
  if (wanted == 0) return std::nullopt;
  for (int p = 1; p <= 8; ++p) {
    const int level = (s.lowest + p) & 7;
    const uint8_t b = bit(level);
    if (s.special_mask) {
      // Every unmasked level that is not itself in service may interrupt.
      if ((wanted & b) && !(s.isr & b)) return level;
      continue;
    }
    if (s.isr & b) {
      // A level in service blocks itself and every lower one; in special fully nested
      // mode a slave's line may still interrupt its own in-service level, so that a slave
      // request of higher priority gets through.
      if (s.fully_nested && (s.cascade & b) && (wanted & b)) return level;
      return std::nullopt;
    }
    if (wanted & b) return level;
  }
  return std::nullopt;
}

uint8_t Pic8259::acknowledge(int level) {
  const uint8_t b = bit(level);
  state_.irr = static_cast<uint8_t>(state_.irr & ~b);
  if (state_.auto_eoi) {
    if (state_.rotate_on_aeoi) state_.lowest = static_cast<uint8_t>(level & 7);
  } else {
    state_.isr |= b;
  }
  return vector_for(level);
}

// --- the pair ----------------------------------------------------------------------------------

PicPair::PicPair(uint16_t lines) {
  for (int irq = 0; irq < 16; ++irq) set_irq(irq, (lines >> irq & 1) != 0);
  master_.write(false, 0x11);
  for (uint8_t icw : {0x08, 0x80, 0x1D}) master_.write(true, icw);
  slave_.write(false, 0x11);
  for (uint8_t icw : {0x10, 0x07, 0x09}) slave_.write(true, icw);
  master_.write(true, static_cast<uint8_t>(~(1u << kCascadeLevel)));
  slave_.write(true, 0xFF);
}

uint8_t PicPair::read(uint16_t port) {
  Pic8259& chip = (port & 0x08) ? slave_ : master_;
  const uint8_t v = chip.read((port & 0x02) != 0);
  sync_cascade();  // a poll acknowledges
  return v;
}

void PicPair::write(uint16_t port, uint8_t value) {
  Pic8259& chip = (port & 0x08) ? slave_ : master_;
  chip.write((port & 0x02) != 0, value);
  sync_cascade();
}

void PicPair::set_irq(int irq, bool high) {
  if (irq < 8) {
    master_.set_line(irq, high);
  } else {
    slave_.set_line(irq - 8, high);
    sync_cascade();
  }
}

void PicPair::sync_cascade() {
  master_.set_line(kCascadeLevel, slave_.pending().has_value());
}

std::optional<uint8_t> PicPair::take_interrupt() {
  const std::optional<int> level = master_.pending();
  if (!level) return std::nullopt;
  const bool to_slave = (master_.state().cascade & (1u << *level)) != 0;
  const uint8_t master_vector = master_.acknowledge(*level);
  if (!to_slave) return master_vector;
  const std::optional<int> slave_level = slave_.pending();
  // The slave's request cannot vanish between the two cycles here; were it gone, the
  // slave would answer with its IR7 vector, as the chip does.
  const uint8_t v = slave_level ? slave_.acknowledge(*slave_level) : slave_.vector_for(7);
  sync_cascade();
  return v;
}

}  // namespace tavik
