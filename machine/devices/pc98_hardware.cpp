/*
 * Joins the timer, sound board and interrupt controllers into one bus. A guest port access looks
 * up its row in a table, runs that device's handler at the current clock, then copies the devices'
 * output levels onto the interrupt lines. Advancing time runs the devices first and updates the
 * lines the same way, so an interrupt taken afterwards reflects their new state.
 */
#include "machine/devices/pc98_hardware.h"

#include <algorithm>
#include <stdexcept>

namespace tavik {

namespace {
constexpr int kTimerIrq = 0;
}  // namespace

// One row per port: which device answers it and how.
struct Pc98Hardware::PortRow {
  uint16_t port;
  uint8_t (*read)(Pc98Hardware& h, uint16_t port);
  void (*write)(Pc98Hardware& h, uint16_t port, uint8_t value);
};

namespace {

// The counter index is a template argument, so each instantiation is a plain function that fits a
// row's pointer.
template <int kIndex>
uint8_t pit_read(Pc98Hardware& h, uint16_t) {
  return h.pit().read(kIndex, h.now());
}
template <int kIndex>
void pit_write(Pc98Hardware& h, uint16_t, uint8_t v) {
  h.pit().write(kIndex, v, h.now());
}
template <OpnaBoard::Port kPort>
uint8_t board_read(Pc98Hardware& h, uint16_t) {
  return h.board().read(kPort, h.now());
}
template <OpnaBoard::Port kPort>
void board_write(Pc98Hardware& h, uint16_t, uint8_t v) {
  h.board().write(kPort, v, h.now());
}
// The port goes through whole, because the pair decodes it: 0x000A has bit 3 set for the slave and
// bit 1 set for A0 = 1.
uint8_t pic_read(Pc98Hardware& h, uint16_t port) {
  return h.pics().read(port);
}
void pic_write(Pc98Hardware& h, uint16_t port, uint8_t v) {
  h.pics().write(port, v);
}

}  // namespace

const Pc98Hardware::PortRow Pc98Hardware::kPorts[] = {
    {0x0000, pic_read, pic_write},
    {0x0002, pic_read, pic_write},
    {0x0008, pic_read, pic_write},
    {0x000A, pic_read, pic_write},
    {0x0071, pit_read<0>, pit_write<0>},
    {0x0073, pit_read<1>, pit_write<1>},
    {0x0075, pit_read<2>, pit_write<2>},
    {0x0077, pit_read<3>, pit_write<3>},
    {0x0188, board_read<OpnaBoard::kAddress0>, board_write<OpnaBoard::kAddress0>},
    {0x018A, board_read<OpnaBoard::kData0>, board_write<OpnaBoard::kData0>},
    {0x018C, board_read<OpnaBoard::kAddress1>, board_write<OpnaBoard::kAddress1>},
    {0x018E, board_read<OpnaBoard::kData1>, board_write<OpnaBoard::kData1>},
    {0xA460, board_read<OpnaBoard::kBoardId>, board_write<OpnaBoard::kBoardId>},
    {0xA466, board_read<OpnaBoard::kPcmFifo>, board_write<OpnaBoard::kPcmFifo>},
    {0xA468, board_read<OpnaBoard::kPcmControl>, board_write<OpnaBoard::kPcmControl>},
    {0xA46A, board_read<OpnaBoard::kPcmDac>, board_write<OpnaBoard::kPcmDac>},
    {0xA46C, board_read<OpnaBoard::kPcmData>, board_write<OpnaBoard::kPcmData>},
    {0xA66E, board_read<OpnaBoard::kPcmMute>, board_write<OpnaBoard::kPcmMute>},
};

// The initialiser of pics_ calls pit_.out0(), so pit_ must stay declared before pics_.
Pc98Hardware::Pc98Hardware(uint64_t& clock)
    : clock_(clock), pics_(pit_.out0() ? uint16_t{1} << kTimerIrq : 0) {
  board_.attach(&chip_);
  board_.set_pcm_sink(&chip_);
}

// Only exact matches count: 0x0189 finds no row, so it reads FFh.
const Pc98Hardware::PortRow* Pc98Hardware::find_port(uint16_t port) {
  for (const PortRow& row : kPorts)
    if (row.port == port) return &row;
  return nullptr;
}

uint8_t Pc98Hardware::in8(uint16_t port) {
  const PortRow* row = find_port(port);
  if (row == nullptr) return 0xFF;
  const uint8_t v = row->read(*this, port);
  sync_lines();  // a read can change a device (a poll, an ADPCM memory read)
  return v;
}

void Pc98Hardware::out8(uint16_t port, uint8_t value) {
  const PortRow* row = find_port(port);
  if (row == nullptr) return;
  row->write(*this, port, value);
  sync_lines();
}

// Repeating an unchanged level latches no new edge, so this can run after every access.
void Pc98Hardware::sync_lines() {
  pics_.set_irq(kTimerIrq, pit_.out0());
  pics_.set_irq(board_.irq(), board_.irq_line());
}

// The old IRQ is lowered first, since sync_lines() drives only the board's current one and would
// leave the old line stuck high.
void Pc98Hardware::set_jumper(OpnaBoard::IntJumper jumper) {
  pics_.set_irq(board_.irq(), false);
  board_.set_jumper(jumper);
  sync_lines();
}

void Pc98Hardware::advance_to(uint64_t now) {
  if (now < clock_) return;  // time never runs back
  clock_ = now;
  if (pit_.advance_to(now)) {
    // Each period's rising edge is a new request, even when the line was high before.
    pics_.set_irq(kTimerIrq, false);
    // set_line() latches a request only on a low-to-high change, hence the drop first. Several
    // periods within one advance still leave a single request.
    pics_.set_irq(kTimerIrq, true);
  }
  board_.advance_to(now);
  sync_lines();
}

// kNoEvent is the largest uint64_t, so an idle device never wins the minimum.
uint64_t Pc98Hardware::next_event() const {
  return std::min(pit_.next_event(), board_.next_event());
}

std::optional<uint8_t> Pc98Hardware::take_interrupt() {
  return pics_.take_interrupt();
}

Pc98Hardware::State Pc98Hardware::save() const {
  State s;
  s.now = clock_;
  s.master = pics_.master().state();
  s.slave = pics_.slave().state();
  s.pit = pit_.state();
  s.board = board_.state();
  s.chip = chip_.save();
  return s;
}

// The chip goes first because its restore can throw, and nothing else has changed by then. The
// controllers' states include their line levels, so only the cascade is recomputed.
void Pc98Hardware::restore(State s) {
  chip_.restore(s.chip);
  board_.restore(s.board);
  clock_ = s.now;
  pics_.master().restore(s.master);
  pics_.slave().restore(s.slave);
  pics_.sync_cascade();
  pit_.restore(s.pit);
}

}  // namespace tavik
