/*
 * Turns the state of the devices into a plain run of fields and back. Each writer has a reader
 * that takes the same fields in the same order and widths; nothing in the bytes names a field, so
 * a change on one side needs the same change on the other. The readers refuse values outside the
 * ranges tested here by calling damaged, which throws, so a caller gets a complete state or none.
 * The sound chip travels separately, as bytes that a trial restore has accepted.
 */
#include "machine/saved/device_state.h"

#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>

#include "machine/devices/opna_chip.h"

namespace tavik {

namespace {

// Raise this whenever a field is added, moved or resized: read_hardware accepts this number alone
// and converts no other layout.
constexpr uint32_t kHardwareVersion = 3;

void write_pic(ImageWriter& w, const Pic8259::State& p) {
  for (uint8_t v : {p.irr, p.isr, p.imr, p.lines, p.vector_base, p.cascade, p.lowest, p.init_step})
    w.u8(v);
  for (bool f : {p.level_mode, p.single, p.expects_icw4, p.auto_eoi, p.fully_nested,
                 p.rotate_on_aeoi, p.special_mask, p.read_isr, p.poll})
    w.u8(f ? 1 : 0);
}

Pic8259::State read_pic(ImageReader& in) {
  Pic8259::State p;
  for (uint8_t* v :
       {&p.irr, &p.isr, &p.imr, &p.lines, &p.vector_base, &p.cascade, &p.lowest, &p.init_step})
    *v = in.u8();
  // Of the eight bytes only these two have a tested range: lowest runs from 0 to 7 and init_step
  // from 0 to 4, so a lowest of 8 is refused.
  if (p.lowest > 7 || p.init_step > 4) damaged("an interrupt controller in no known state");
  for (bool* f : {&p.level_mode, &p.single, &p.expects_icw4, &p.auto_eoi, &p.fully_nested,
                  &p.rotate_on_aeoi, &p.special_mask, &p.read_isr, &p.poll})
    *f = in.flag();
  return p;
}

void write_counter(ImageWriter& w, const Pit8253::Counter& c) {
  for (uint8_t v : {c.mode, c.access, c.low_byte}) w.u8(v);
  for (bool f :
       {c.bcd, c.write_high_next, c.read_high_next, c.latched, c.counting, c.out, c.reload_pending})
    w.u8(f ? 1 : 0);
  w.u16(c.count);
  w.u16(c.latch);
  w.u32(c.period);
  w.u64(c.load_tick);
  w.u64(c.next_edge);
}

Pit8253::Counter read_counter(ImageReader& in) {
  Pit8253::Counter c;
  for (uint8_t* v : {&c.mode, &c.access, &c.low_byte}) *v = in.u8();
  // An 8253 treats modes 6 and 7 as 2 and 3, but here they are refused, so a counter must be saved
  // with the reduced number. Access 0 is the latch command on that chip, not a way of access.
  if (c.mode > 5 || c.access < 1 || c.access > 3) damaged("a timer counter in no known mode");
  for (bool* f : {&c.bcd, &c.write_high_next, &c.read_high_next, &c.latched, &c.counting, &c.out,
                  &c.reload_pending})
    *f = in.flag();
  c.count = in.u16();
  c.latch = in.u16();
  c.period = in.u32();
  c.load_tick = in.u64();
  c.next_edge = in.u64();
  // Modes 2 and 3 repeat, so a running counter needs a period above 0; a stopped one, or one in
  // another mode, may hold 0.
  if (c.counting && (c.mode == 2 || c.mode == 3) && c.period == 0)
    damaged("a timer counter with no period");
  return c;
}

void write_opna_timer(ImageWriter& w, const OpnaBoard::Timer& t) {
  w.u8(t.running ? 1 : 0);
  w.u32(t.period);
  w.u64(t.next);
}

OpnaBoard::Timer read_opna_timer(ImageReader& in) {
  OpnaBoard::Timer t;
  t.running = in.flag();
  t.period = in.u32();
  t.next = in.u64();
  return t;
}

// The PCM unit: its registers, the bytes its FIFO holds (oldest first, so a restored
// FIFO starts at its first slot), its frame clock and what its DAC holds.
void write_pcm(ImageWriter& w, const Pcm86::State& p) {
  for (uint8_t v : {p.volume, p.control, p.format, p.threshold, p.mute, p.attenuation}) w.u8(v);
  w.u8(p.irq ? 1 : 0);
  w.u32(p.count);
  // The index wraps: with head at kFifoBytes - 1 and count 2, the last slot is written first and
  // then slot 0.
  for (uint32_t i = 0; i < p.count; ++i) w.u8(p.fifo[(p.head + i) % Pcm86::kFifoBytes]);
  w.u64(p.mark);
  w.u64(p.phase);
  w.u16(static_cast<uint16_t>(p.left));
  w.u16(static_cast<uint16_t>(p.right));
}

Pcm86::State read_pcm(ImageReader& in) {
  Pcm86::State p;
  for (uint8_t* v : {&p.volume, &p.control, &p.format, &p.threshold, &p.mute, &p.attenuation})
    *v = in.u8();
  if (p.attenuation > 15) damaged("a PCM unit in no known state");
  p.irq = in.flag();
  p.count = in.u32();
  // Must come before the copy: take compares the count only with the bytes left in the image, not
  // with the size of the FIFO.
  if (p.count > Pcm86::kFifoBytes) damaged("a PCM FIFO holding more than it can");
  const std::string_view bytes = in.take(p.count);
  std::memcpy(p.fifo.data(), bytes.data(), bytes.size());
  p.mark = in.u64();
  p.phase = in.u64();
  if (p.phase >= Pcm86::kClockPeriod) damaged("a PCM unit in no known state");
  p.left = static_cast<int16_t>(in.u16());
  p.right = static_cast<int16_t>(in.u16());
  return p;
}

}  // namespace

void write_hardware(ImageWriter& w, const Pc98Hardware::State& h) {
  w.u32(kHardwareVersion);
  w.u64(h.now);
  write_pic(w, h.master);
  write_pic(w, h.slave);
  for (const Pit8253::Counter& c : h.pit.counters) write_counter(w, c);
  const OpnaBoard::State& b = h.board;
  for (const auto& bank : b.regs)
    w.raw(std::string_view(reinterpret_cast<const char*>(bank.data()), bank.size()));
  for (uint8_t v : {b.address[0], b.address[1], b.flags, b.irq_enable, b.flag_mask,
                    static_cast<uint8_t>(b.jumper)})
    w.u8(v);
  write_opna_timer(w, b.a);
  write_opna_timer(w, b.b);
  for (bool f : {b.playing, b.bank1_shown}) w.u8(f ? 1 : 0);
  w.u64(b.busy_until);
  w.u8(b.prescaler);
  w.u64(b.play_mark);
  w.u64(b.play_done);
  w.u64(b.play_length);
  write_pcm(w, b.pcm);
}

Pc98Hardware::State read_hardware(ImageReader& in) {
  if (const uint32_t v = in.u32(); v != kHardwareVersion)
    damaged("hardware of version " + std::to_string(v));
  Pc98Hardware::State h;
  h.now = in.u64();
  h.master = read_pic(in);
  h.slave = read_pic(in);
  for (Pit8253::Counter& c : h.pit.counters) c = read_counter(in);
  OpnaBoard::State& b = h.board;
  for (auto& bank : b.regs) {
    const std::string_view bytes = in.take(bank.size());
    std::memcpy(bank.data(), bytes.data(), bank.size());
  }
  uint8_t jumper = 0;
  for (uint8_t* v : {&b.address[0], &b.address[1], &b.flags, &b.irq_enable, &b.flag_mask, &jumper})
    *v = in.u8();
  // Tested while still a plain byte, so that the cast below yields one of the values 0 to 3.
  if (jumper > 3) damaged("a sound board in no known state");
  b.jumper = static_cast<OpnaBoard::IntJumper>(jumper);
  b.a = read_opna_timer(in);
  b.b = read_opna_timer(in);
  for (bool* f : {&b.playing, &b.bank1_shown}) *f = in.flag();
  b.busy_until = in.u64();
  b.prescaler = in.u8();
  if (b.prescaler > 2) damaged("a sound board in no known state");
  b.play_mark = in.u64();
  b.play_done = in.u64();
  b.play_length = in.u64();
  b.pcm = read_pcm(in);
  return h;
}

void write_chip(ImageWriter& w, const std::vector<uint8_t>& chip) {
  w.raw(std::string_view(reinterpret_cast<const char*>(chip.data()), chip.size()));
}

// The reader must hold the chip's section alone, because everything left in it is taken.
std::vector<uint8_t> read_chip(ImageReader& in) {
  const std::string_view body = in.take(in.remaining());
  std::vector<uint8_t> bytes(body.begin(), body.end());
  // The probe is thrown away; it serves to make restore reject bad bytes now. Its invalid_argument
  // becomes the error that damaged throws, like other damage in an image.
  try {
    OpnaChip probe;
    probe.restore(bytes);
  } catch (const std::invalid_argument& e) {
    damaged(e.what());
  }
  return bytes;
}

}  // namespace tavik
