// The sound board through its ports: timers A and B with their periods, flags and reloads,
// the status and ID reads, the interrupt line and its masks, the ADPCM memory, the 86
// board's own ports, and the register writes handed to a sink.
#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "machine/devices/opna_board.h"
#include "machine/devices/opna_chip.h"

namespace tavik::test {
namespace {

// The board with a chip behind it, as the machine has it.
struct B : OpnaBoard {
  B() { attach(&chip); }
  B(const B&) = delete;
  const std::vector<uint8_t>& adpcm_ram() const { return chip.synth().adpcm_memory().bytes(); }
  OpnaChip chip;
};

void reg(B& b, int bank, uint8_t r, uint8_t v, uint64_t now = 0) {
  b.write(bank == 0 ? B::kAddress0 : B::kAddress1, r, now);
  b.write(bank == 0 ? B::kData0 : B::kData1, v, now);
}

// A status read without BUSY, which every data write sets for a moment.
uint8_t flags(B& b, B::Port status, uint64_t now) {
  return b.read(status, now) & 0x7F;
}

uint8_t read_reg(B& b, int bank, uint8_t r, uint64_t now = 0) {
  b.write(bank == 0 ? B::kAddress0 : B::kAddress1, r, now);
  return b.read(bank == 0 ? B::kData0 : B::kData1, now);
}

TEST(OpnaBoard, TimerPeriodsFromThePresets) {
  struct Case {
    const char* name;
    uint8_t r24, r25, r26, control, flag;
    uint64_t period;
  };
  // Timer A: (1024 - NA) x 144 clocks, NA = 24h bits 9-2 and 25h bits 1-0.
  // Timer B: (256 - NB) x 2304 clocks.
  const Case cases[] = {
      {"A 0", 0x00, 0x00, 0, 0x05, B::kFlagTimerA, 1024 * 144},
      {"A 1023", 0xFF, 0x03, 0, 0x05, B::kFlagTimerA, 144},
      {"A 770", 0xC0, 0x02, 0, 0x05, B::kFlagTimerA, 254 * 144},
      {"B 0", 0, 0, 0x00, 0x0A, B::kFlagTimerB, 256 * 2304},
      {"B 255", 0, 0, 0xFF, 0x0A, B::kFlagTimerB, 2304},
      {"B 200", 0, 0, 0xC8, 0x0A, B::kFlagTimerB, 56 * 2304},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    B b;
    reg(b, 0, 0x24, c.r24);
    reg(b, 0, 0x25, c.r25);
    reg(b, 0, 0x26, c.r26);
    const uint64_t start = 1000;
    reg(b, 0, 0x27, c.control, start);
    EXPECT_EQ(b.next_event(), start + c.period);
    EXPECT_EQ(flags(b, B::kAddress0, start + c.period - 1), 0x00);
    EXPECT_EQ(flags(b, B::kAddress0, start + c.period), c.flag);
    EXPECT_EQ(flags(b, B::kAddress1, start + c.period), c.flag);
    EXPECT_EQ(b.next_event(), start + 2 * c.period);  // reloaded by itself
    // Long jumps keep the schedule.
    b.advance_to(start + 10 * c.period + 5);
    EXPECT_EQ(b.next_event(), start + 11 * c.period);
  }
}

TEST(OpnaBoard, FlagsNeedTheirEnableAndClearOnReset) {
  constexpr uint64_t kA = 1024 * 144;
  B b;
  reg(b, 0, 0x27, 0x01);  // counting, flag not enabled
  EXPECT_EQ(b.next_event(), kNoEvent);
  EXPECT_EQ(flags(b, B::kAddress0, kA), 0x00);
  reg(b, 0, 0x27, 0x05, kA);  // the enable alone does not restart a running timer
  EXPECT_EQ(b.next_event(), 2 * kA);
  EXPECT_EQ(flags(b, B::kAddress0, 2 * kA), B::kFlagTimerA);
  reg(b, 0, 0x27, 0x15, 2 * kA + 10);  // reset the flag, keep it running on schedule
  EXPECT_EQ(flags(b, B::kAddress0, 2 * kA + 10), 0x00);
  EXPECT_EQ(b.next_event(), 3 * kA);
  reg(b, 0, 0x27, 0x00, 2 * kA + 20);  // LOAD cleared: stopped
  EXPECT_EQ(b.next_event(), kNoEvent);
  EXPECT_EQ(flags(b, B::kAddress0, 10 * kA), 0x00);
  // Both timers at once; each reset bit clears only its own flag.
  reg(b, 0, 0x26, 0xFF);
  reg(b, 0, 0x24, 0xFF);
  reg(b, 0, 0x25, 0x03);
  reg(b, 0, 0x27, 0x0F, 10 * kA);
  EXPECT_EQ(flags(b, B::kAddress0, 10 * kA + 2304), B::kFlagTimerA | B::kFlagTimerB);
  reg(b, 0, 0x27, 0x2F, 10 * kA + 2304);
  EXPECT_EQ(flags(b, B::kAddress0, 10 * kA + 2304), B::kFlagTimerA);
}

TEST(OpnaBoard, NewPresetTakesEffectAtTheNextReload) {
  B b;
  reg(b, 0, 0x26, 200);
  reg(b, 0, 0x27, 0x0A, 0);
  const uint64_t first = 56 * 2304;
  reg(b, 0, 0x26, 100, 50000);  // mid-period
  EXPECT_EQ(b.next_event(), first);
  reg(b, 0, 0x27, 0x2A, first);  // the handler resets the flag, LOAD stays set
  EXPECT_EQ(b.next_event(), first + 156 * 2304);
  // A LOAD going from 0 to 1 starts from the preset at once.
  reg(b, 0, 0x27, 0x00, first + 10);
  reg(b, 0, 0x26, 255, first + 10);
  reg(b, 0, 0x27, 0x0A, first + 20);
  EXPECT_EQ(b.next_event(), first + 20 + 2304);
}

TEST(OpnaBoard, InterruptLineFollowsEnablesAndMasks) {
  struct Case {
    uint8_t r29, r110;  // 110h written with bit 7 clear: the mask
    bool line;
  };
  const Case cases[] = {
      {0x83, 0x1C, true},   // as drivers set it
      {0x80, 0x1C, false},  // timer enables off in 29h
      {0x82, 0x1C, false},  // only timer B enabled
      {0x83, 0x01, false},  // timer A masked in 110h
      {0x83, 0x02, true},  {0x9F, 0x00, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.r29) << " " << int(c.r110));
    B b;
    reg(b, 0, 0x29, c.r29);
    reg(b, 1, 0x10, c.r110);
    reg(b, 0, 0x24, 0xFF);
    reg(b, 0, 0x25, 0x03);
    reg(b, 0, 0x27, 0x05, 0);
    EXPECT_FALSE(b.irq_line());
    b.advance_to(144);
    EXPECT_EQ(b.irq_line(), c.line);
  }
  // At power-up every timer interrupt is on; the flag reset lowers the line and keeps the
  // mask, and so does the timer's own reset bit.
  B b;
  reg(b, 0, 0x24, 0xFF);
  reg(b, 0, 0x25, 0x03);
  reg(b, 0, 0x27, 0x05, 0);
  b.advance_to(144);
  EXPECT_TRUE(b.irq_line());
  reg(b, 1, 0x10, 0x81, 144);
  EXPECT_FALSE(b.irq_line());
  b.advance_to(288);
  EXPECT_TRUE(b.irq_line());  // the mask did not become 01h
  reg(b, 0, 0x27, 0x15, 288);
  EXPECT_FALSE(b.irq_line());
}

TEST(OpnaBoard, RegisterReads) {
  B b;
  EXPECT_EQ(read_reg(b, 0, 0xFF), 0x01);  // the YM2608's ID
  EXPECT_EQ(read_reg(b, 0, 0x28), 0xFF);  // FM registers do not read back
  // The SSG registers read back with the bits they have.
  const std::tuple<uint8_t, uint8_t> ssg[] = {{0x00, 0xFF}, {0x01, 0x0F}, {0x06, 0x1F},
                                              {0x07, 0xFF}, {0x08, 0x1F}, {0x0D, 0x0F},
                                              {0x0F, 0xFF}};
  for (auto [r, bits] : ssg) {
    reg(b, 0, r, 0xFF);
    EXPECT_EQ(read_reg(b, 0, r), bits) << int(r);
  }
  // SSG port A carries the INT jumper in bits 7-6.
  const std::tuple<B::IntJumper, uint8_t, int> jumpers[] = {
      {B::IntJumper::kInt0, 0x3F, 3},
      {B::IntJumper::kInt6, 0x7F, 13},
      {B::IntJumper::kInt41, 0xBF, 10},
      {B::IntJumper::kInt5, 0xFF, 12},
  };
  EXPECT_EQ(read_reg(b, 0, 0x0E), 0xFF);  // INT5 unless set
  EXPECT_EQ(b.irq(), 12);
  for (auto [jumper, bits, irq] : jumpers) {
    b.set_jumper(jumper);
    reg(b, 0, 0x0E, 0x00);
    EXPECT_EQ(read_reg(b, 0, 0x0E), bits);
    EXPECT_EQ(b.irq(), irq);
  }
}

struct Write {
  uint64_t now;
  uint8_t port, reg, value;
  bool operator==(const Write&) const = default;
};

struct Recorder : OpnaChipPort {
  std::vector<Write> writes;
  void opna_write(uint64_t now, uint8_t port, uint8_t r, uint8_t v) override {
    writes.push_back({now, port, r, v});
  }
  uint8_t adpcm_memory_read() override { return 0; }
  bool adpcm_memory_at_end() const override { return false; }
};

// BUSY: set by each data write (not an address write) on both status ports for the time
// the prescaler gives, from 204 master clocks by default.
TEST(OpnaBoard, BusyAfterEachDataWrite) {
  B b;
  b.write(B::kAddress0, 0x30, 100);
  EXPECT_EQ(b.read(B::kAddress0, 100), 0x00);
  b.write(B::kData0, 0x01, 100);
  for (uint64_t t : {100, 303}) {
    EXPECT_EQ(b.read(B::kAddress0, t), 0x80) << t;
    EXPECT_EQ(b.read(B::kAddress1, t), 0x80) << t;
  }
  EXPECT_EQ(b.read(B::kAddress0, 304), 0x00);
  EXPECT_EQ(b.read(B::kAddress1, 304), 0x00);
  reg(b, 1, 0xB4, 0xC0, 1000);
  EXPECT_EQ(b.read(B::kAddress0, 1203), 0x80);
  EXPECT_EQ(b.read(B::kAddress0, 1204), 0x00);
  // A faster prescaler (address writes of 2Eh, 2Fh) shortens it; 2Dh gives it back.
  for (auto [prescaler, clocks] :
       {std::pair<uint8_t, uint64_t>{0x2E, 101}, {0x2F, 69}, {0x2D, 204}}) {
    b.write(B::kAddress0, prescaler, 2000);
    reg(b, 0, 0x30, 0x01, 2000);
    EXPECT_EQ(b.read(B::kAddress0, 2000 + clocks - 1), 0x80) << int(prescaler);
    EXPECT_EQ(b.read(B::kAddress0, 2000 + clocks), 0x00) << int(prescaler);
  }
}

TEST(OpnaBoard, EveryRegisterWriteReachesTheChip) {
  B b;
  Recorder rec;
  b.attach(&rec);
  reg(b, 0, 0x29, 0x83, 10);
  b.write(B::kData0, 0x80, 11);  // the address stays latched
  reg(b, 1, 0xB4, 0xC0, 12);
  reg(b, 0, 0x27, 0x3F, 13);
  reg(b, 1, 0x10, 0x80, 14);
  b.write(B::kAddress0, 0x2D, 15);  // an address alone is no register write
  EXPECT_EQ(rec.writes, (std::vector<Write>{{10, 0, 0x29, 0x83},
                                            {11, 0, 0x29, 0x80},
                                            {12, 1, 0xB4, 0xC0},
                                            {13, 0, 0x27, 0x3F},
                                            {14, 1, 0x10, 0x80}}));
}

TEST(OpnaBoard, TheEightySixBoardsPorts) {
  B b;
  Recorder rec;
  b.attach(&rec);
  EXPECT_EQ(b.read(B::kBoardId, 0), 0x41);
  // Bit 0 clear hides the second bank: its ports read FFh and take nothing.
  reg(b, 1, 0x01, 0xC0);
  b.write(B::kBoardId, 0x00, 0);
  EXPECT_EQ(b.read(B::kBoardId, 0), 0x40);
  EXPECT_EQ(b.read(B::kAddress1, 0), 0xFF);
  EXPECT_EQ(b.read(B::kData1, 0), 0xFF);
  reg(b, 1, 0x01, 0x00);
  EXPECT_EQ(read_reg(b, 0, 0xFF), 0x01);  // the first bank is still there
  b.write(B::kBoardId, 0x01, 0);
  EXPECT_EQ(flags(b, B::kAddress1, 0), 0x00);
  EXPECT_EQ(rec.writes.size(), 1u);
  EXPECT_EQ(b.state().regs[1][0x01], 0xC0);
  // The PCM unit answers on its ports: the volume port reads the FIFO's state, the
  // control port what was written (bit 4 the pending interrupt), the format port the
  // format, the data port 0 and the mute port what was written.
  const std::tuple<B::Port, uint8_t, uint8_t> pcm[] = {
      {B::kPcmFifo, 0xA5, 0x40}, {B::kPcmControl, 0x6F, 0x6F}, {B::kPcmControl, 0x07, 0x07},
      {B::kPcmDac, 0xF2, 0xF2},  {B::kPcmData, 0x5A, 0x00},    {B::kPcmMute, 0x01, 0x01},
  };
  for (auto [port, written, reads] : pcm) {
    b.write(port, written, 0);
    EXPECT_EQ(b.read(port, 0), reads) << int(port);
  }
}

TEST(OpnaBoard, ThePcmInterruptSharesTheBoardsLine) {
  // 8-bit mono at 44.1 kHz, IRQEN on with the least threshold (128 bytes) and one byte in
  // the FIFO: the first frame raises the line, which the acknowledgment drops; the timer
  // flags still raise it as before.
  B b;
  b.write(B::kPcmDac, 0x62, 0);
  b.write(B::kPcmData, 0x11, 0);
  b.write(B::kPcmControl, 0x30, 0);
  b.write(B::kPcmDac, 0x00, 0);
  b.write(B::kPcmControl, 0xB0, 0);
  const uint64_t first = b.next_event();
  EXPECT_EQ(first, 182u);  // 7,987,200 / 44,100 = 181.1 clocks a frame
  b.advance_to(first);
  EXPECT_TRUE(b.irq_line());
  EXPECT_EQ(b.read(B::kPcmControl, first) & 0x10, 0x10);
  EXPECT_EQ(b.read(B::kAddress0, first) & 0x03, 0x00);  // not the chip's flags
  b.write(B::kPcmControl, 0xA0, first);
  EXPECT_FALSE(b.irq_line());
  // The saved board keeps the unit's registers.
  const Pcm86::State& pcm = b.state().pcm;
  EXPECT_EQ((std::array{pcm.volume, pcm.control, pcm.format, pcm.threshold, pcm.mute}),
            (std::array<uint8_t, 5>{0x00, 0xA0, 0x62, 0x00, 0x00}));
}

// --- ADPCM memory --------------------------------------------------------------------------

void set_addresses(B& b, uint16_t start, uint16_t stop, uint16_t limit) {
  for (auto [r, v] : {std::pair{0x02, start}, {0x04, stop}, {0x0C, limit}}) {
    reg(b, 1, static_cast<uint8_t>(r), static_cast<uint8_t>(v));
    reg(b, 1, static_cast<uint8_t>(r + 1), static_cast<uint8_t>(v >> 8));
  }
}

uint8_t status1(B& b) {
  return flags(b, B::kAddress1, 0);
}

// Enters memory-write mode in either order a driver may use: the addresses before the
// mode, or after it.
void begin_write(B& b, uint8_t ram_type, uint16_t start, uint16_t stop, uint16_t limit,
                 bool addresses_first) {
  reg(b, 1, 0x00, 0x01);
  if (addresses_first) set_addresses(b, start, stop, limit);
  reg(b, 1, 0x00, 0x60);
  reg(b, 1, 0x01, ram_type);
  if (!addresses_first) set_addresses(b, start, stop, limit);
}

TEST(OpnaBoard, AdpcmMemoryWriteAndReadBack) {
  for (bool addresses_first : {true, false}) {
    SCOPED_TRACE(addresses_first);
    B b;
    // x8 memory: 32-byte units, so unit 10h..10h is bytes 200h-21Fh.
    begin_write(b, 0x02, 0x0010, 0x0010, 0xFFFF, addresses_first);
    EXPECT_TRUE(status1(b) & B::kFlagBrdy);
    for (int i = 0; i < 32; ++i) {
      // The memory is ready at once: BRDY reads as set even right after a flag reset.
      reg(b, 1, 0x10, 0x80);
      EXPECT_TRUE(status1(b) & B::kFlagBrdy);
      reg(b, 1, 0x08, static_cast<uint8_t>(0xA0 + i));
      EXPECT_EQ(status1(b) & (B::kFlagBrdy | B::kFlagEos),
                B::kFlagBrdy | (i == 31 ? B::kFlagEos : 0))
          << i;
    }
    reg(b, 1, 0x08, 0xEE);  // past the end: refused
    EXPECT_EQ(b.adpcm_ram()[0x1FF], 0x00);
    EXPECT_EQ(b.adpcm_ram()[0x200], 0xA0);
    EXPECT_EQ(b.adpcm_ram()[0x21F], 0xBF);
    EXPECT_EQ(b.adpcm_ram()[0x220], 0x00);

    // Reading: two dummy reads, then the bytes from the start address.
    reg(b, 1, 0x00, 0x01);
    reg(b, 1, 0x00, 0x20);
    reg(b, 1, 0x01, 0x02);
    set_addresses(b, 0x0010, 0x0010, 0xFFFF);
    reg(b, 1, 0x10, 0x80);
    read_reg(b, 1, 0x08);
    read_reg(b, 1, 0x08);
    EXPECT_TRUE(status1(b) & B::kFlagBrdy);
    for (int i = 0; i < 32; ++i) EXPECT_EQ(read_reg(b, 1, 0x08), 0xA0 + i) << i;
    EXPECT_TRUE(status1(b) & B::kFlagEos);
    // Out of memory-access mode, BRDY is what an access left.
    reg(b, 1, 0x00, 0x00);
    reg(b, 1, 0x10, 0x80);
    EXPECT_EQ(status1(b) & B::kFlagBrdy, 0);
  }
}

TEST(OpnaBoard, AdpcmMemoryUnitsAndLimit) {
  // x1 memory: 4-byte units.
  B b;
  begin_write(b, 0x00, 0x0004, 0x0004, 0xFFFF, true);
  for (uint8_t v : {1, 2, 3, 4, 5}) reg(b, 1, 0x08, v);
  EXPECT_EQ(std::vector<uint8_t>(b.adpcm_ram().begin() + 15, b.adpcm_ram().begin() + 21),
            (std::vector<uint8_t>{0, 1, 2, 3, 4, 0}));
  EXPECT_TRUE(status1(b) & B::kFlagEos);
  // The limit address wraps the pointer to 0: units 1 to 2 of 32 bytes with the limit at 2.
  B w;
  begin_write(w, 0x02, 0x0001, 0x0003, 0x0002, true);
  for (int i = 0; i < 40; ++i) reg(w, 1, 0x08, static_cast<uint8_t>(i + 1));
  EXPECT_EQ(w.adpcm_ram()[32], 1);
  EXPECT_EQ(w.adpcm_ram()[63], 32);
  EXPECT_EQ(w.adpcm_ram()[0], 33);
  EXPECT_EQ(w.adpcm_ram()[7], 40);
  EXPECT_EQ(w.adpcm_ram()[64], 0);
}

TEST(OpnaBoard, AdpcmPlayerBusyAndEnd) {
  // 32 bytes (64 nibbles) at half the sample rate: 128 samples.
  auto start_play = [](B& b, uint8_t control, uint64_t now) {
    reg(b, 1, 0x00, 0x01);
    reg(b, 1, 0x01, 0x02);
    set_addresses(b, 0, 0, 0xFFFF);
    reg(b, 1, 0x09, 0x00);
    reg(b, 1, 0x0A, 0x80);
    reg(b, 1, 0x00, control, now);
  };
  B b;
  start_play(b, 0xA0, 1000);
  const uint64_t end = 1000 + 128 * 144;
  EXPECT_EQ(status1(b), B::kStatusPcmBusy);
  EXPECT_EQ(b.next_event(), end);
  EXPECT_EQ(flags(b, B::kAddress1, end - 1), B::kStatusPcmBusy);
  EXPECT_EQ(flags(b, B::kAddress1, end), B::kFlagEos);
  EXPECT_EQ(b.next_event(), kNoEvent);
  EXPECT_FALSE(b.irq_line());  // EOS is masked at power-up ...
  reg(b, 1, 0x10, 0x18, end);
  EXPECT_TRUE(b.irq_line());  // ... and interrupts once unmasked

  // A slower rate from half-way: 32 nibbles done, 32 left at four samples each.
  B s;
  start_play(s, 0xA0, 1000);
  const uint64_t half = 1000 + 64 * 144;
  reg(s, 1, 0x09, 0x00, half);
  reg(s, 1, 0x0A, 0x40, half);
  EXPECT_EQ(s.next_event(), half + 128 * 144);

  // Repeating, it plays until told to stop.
  B r;
  start_play(r, 0xB0, 1000);
  EXPECT_EQ(r.next_event(), kNoEvent);
  r.advance_to(10 * end);
  EXPECT_EQ(status1(r), B::kStatusPcmBusy);
  reg(r, 1, 0x00, 0x01, 10 * end);
  EXPECT_EQ(status1(r), 0x00);
}

}  // namespace
}  // namespace tavik::test
