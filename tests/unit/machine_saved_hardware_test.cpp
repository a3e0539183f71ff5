// The devices in the saved machine: their section, and the sound chip's, are refused when
// of another version or holding a state no device can be in; the PCM unit comes back with
// its FIFO and frame clock and plays on as before; a fresh machine has the BIOS data area.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "machine/dos/dos.h"
#include "machine/saved/saved_machine.h"

namespace tavik::test {
namespace {

constexpr RoutineKind kKinds[] = {{kDosRoutine, Dos::int21}};

// The image of `m` with the bytes at `offset` into the body of the devices' section (after
// its tag and length) set to `bytes`, the checksum made right again.
std::string with_section_bytes(const Machine& m, const char* tag, size_t offset,
                               std::string_view bytes) {
  std::string image = serialize_machine(m);
  const size_t section = image.rfind(tag);
  EXPECT_NE(section, std::string::npos);
  image.replace(section + 8 + offset, bytes.size(), bytes);
  image.resize(image.size() - 4);
  const uint32_t crc = machine_image_checksum(image);
  for (int i = 0; i < 4; ++i) image.push_back(static_cast<char>(crc >> (8 * i)));
  return image;
}

std::string with_hardware_bytes(const Machine& m, size_t offset, std::string_view bytes) {
  return with_section_bytes(m, "HARD", offset, bytes);
}

TEST(MachineHardwareImage, RefusesAnotherVersionOrAnImpossibleState) {
  Machine a(kKinds);
  Machine b(kKinds);
  deserialize_machine(with_hardware_bytes(a, 0, std::string("\x03\0\0\0", 4)), b);  // as is
  // Offsets in the section: version (4), time (8), master (17), slave (17).
  const std::pair<size_t, std::string> bad[] = {
      {0, std::string("\x02\0\0\0", 4)},    // another version of the section
      {12 + 6, "\x08"},                     // the master's lowest priority beyond level 7
      {12 + 7, "\x05"},                     // an initialisation step that does not exist
      {12 + 8, "\x02"},                     // a flag that is neither 0 nor 1
      {12 + 34, "\x06"},                    // counter 0 in mode 6
      {12 + 34 + 1, std::string(1, '\0')},  // ... or with no way to be read
  };
  for (const auto& [offset, bytes] : bad) {
    SCOPED_TRACE(offset);
    Machine t(kKinds);
    t.hardware.advance_to(77);
    EXPECT_THROW(deserialize_machine(with_hardware_bytes(a, offset, bytes), t), MachineImageError);
    EXPECT_EQ(t.hardware.now(), 77u);
  }
}

TEST(MachineHardwareImage, RefusesADamagedSoundChip) {
  Machine a(kKinds);
  a.hardware.chip().opna_write(0, 0, 0xB0, 0x07);
  const std::string image = serialize_machine(a);
  const size_t section = image.rfind("CHIP");
  ASSERT_NE(section, std::string::npos);
  // Offsets in the section: the tie's version (4), tie (17), waiting writes (4), the
  // chip's length (4), the chip's version (4), mode (1), samples (8), registers (512).
  const size_t chip = 4 + 17 + 4 + 4;
  const std::pair<size_t, std::string> bad[] = {
      {0, std::string("\x02\0\0\0", 4)},     // another version of the tie
      {4, "\x02"},                           // a flag that is neither 0 nor 1
      {chip, std::string("\x01\0\0\0", 4)},  // another version of the chip
      {chip + 4 + 1 + 8 + 512 + 9, "\x40"},  // an FM operator's key code beyond 31
  };
  for (const auto& [offset, bytes] : bad) {
    SCOPED_TRACE(offset);
    Machine t(kKinds);
    EXPECT_THROW(deserialize_machine(with_section_bytes(a, "CHIP", offset, bytes), t),
                 MachineImageError);
    EXPECT_EQ(t.hardware.chip().synth().registers()[0][0xB0], 0);
  }
  Machine loaded(kKinds);
  deserialize_machine(image, loaded);
  EXPECT_EQ(loaded.hardware.chip().synth().registers()[0][0xB0], 0x07);
}

// The PCM unit's part, the last of the hardware section: version (4), time (8), the
// interrupt controllers (2 x 17), the counters (3 x 34), the board's registers (512),
// addresses and flags (6), timers (2 x 13), flags (2), busy time (8), prescaler (1) and
// the ADPCM player (24); then the unit's registers (6), interrupt flag (1), FIFO length (4).
constexpr size_t kPcmAt = 4 + 8 + 2 * 17 + 3 * 34 + 512 + 6 + 2 * 13 + 2 + 8 + 1 + 24;
constexpr size_t kPcmFifoAt = kPcmAt + 6 + 1;

std::string le32(uint32_t v) {
  std::string s;
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
  return s;
}

struct DacLog : PcmDacSink {
  std::vector<std::tuple<uint64_t, int16_t, int16_t>> out;
  void pcm_output(uint64_t now, int16_t l, int16_t r) override { out.emplace_back(now, l, r); }
  void pcm_attenuation(uint64_t, uint8_t) override {}
};

// A board playing 8-bit stereo at 44.1 kHz with the interrupt on, its FIFO wrapped round
// (filled, partly played, topped up) and stopped mid-frame with 900 bytes in it.
void play_partly(Machine& m) {
  OpnaBoard& b = m.hardware.board();
  b.write(OpnaBoard::kPcmDac, 0x70, 0);
  for (uint32_t i = 0; i < Pcm86::kFifoBytes; ++i)
    b.write(OpnaBoard::kPcmData, static_cast<uint8_t>(i * 7), 0);
  b.write(OpnaBoard::kPcmControl, 0x20, 0);
  b.write(OpnaBoard::kPcmDac, 0x01, 0);  // a threshold of 256 bytes
  b.write(OpnaBoard::kPcmControl, 0xA0, 0);
  // 16,000 frames take 32,000 bytes; then 132 more go in behind the oldest.
  const uint64_t t = (16'000 * Pcm86::kClockPeriod) / (44'100 * 32) + 90;
  m.hardware.advance_to(t);
  for (uint32_t i = 0; i < 132; ++i) b.write(OpnaBoard::kPcmData, static_cast<uint8_t>(i * 3), t);
  ASSERT_EQ(b.pcm().state().count, 900u);
  ASSERT_NE(b.pcm().state().phase, 0u);
  ASSERT_FALSE(b.irq_line());
}

// What a board's PCM unit does from here on: when its interrupt rises, acknowledged three
// times, and the DAC's values until some time after the FIFO runs dry.
std::vector<uint64_t> play_on(Machine& m, DacLog& log) {
  std::vector<uint64_t> raised;
  OpnaBoard& b = m.hardware.board();
  b.set_pcm_sink(&log);
  for (int i = 0; i < 3; ++i) {
    const uint64_t at = b.next_event();
    raised.push_back(at);
    m.hardware.advance_to(at);
    EXPECT_TRUE(b.irq_line());
    b.write(OpnaBoard::kPcmControl, 0xA0, at);  // acknowledge; the FIFO is not refilled
  }
  m.hardware.advance_to(raised.back() + kMasterClockHz / 100);  // 441 frames
  return raised;
}

TEST(MachineHardwareImage, KeepsThePcmUnitPlaying) {
  Machine a(kKinds);
  play_partly(a);
  const std::string image = serialize_machine(a);
  // The unit's part is refused when its FIFO would hold more than it can, when it is cut
  // short, or when its frame clock is past its period.
  std::string phase_past;
  for (int i = 0; i < 8; ++i)
    phase_past.push_back(static_cast<char>(Pcm86::kClockPeriod >> (8 * i)));
  const std::pair<size_t, std::string> bad[] = {
      {kPcmFifoAt, le32(Pcm86::kFifoBytes + 1)},
      {kPcmFifoAt, le32(Pcm86::kFifoBytes)},
      {kPcmFifoAt + 4 + 900 + 8, phase_past},
  };
  for (const auto& [offset, bytes] : bad) {
    SCOPED_TRACE(offset);
    Machine t(kKinds);
    EXPECT_THROW(deserialize_machine(with_hardware_bytes(a, offset, bytes), t), MachineImageError);
    EXPECT_EQ(t.hardware.board().pcm().state().count, 0u);
  }

  Machine b(kKinds);
  deserialize_machine(image, b);
  DacLog log, want_log;
  EXPECT_EQ(play_on(b, log), play_on(a, want_log));
  ASSERT_GE(log.out.size(), 400u);  // the 450 frames left, then silence
  EXPECT_EQ(log.out, want_log.out);
}

TEST(MachineHardwareImage, FreshMachineHasTheBiosDataArea) {
  Machine m(kKinds);
  EXPECT_EQ(m.mem.read8(FarPtr(0x0000, 0x0501)), 0x04);
  EXPECT_EQ(m.mem.read8(FarPtr(0x0000, 0x0538)), 0x00);
  Machine loaded(kKinds);
  deserialize_machine(serialize_machine(m), loaded);
  EXPECT_EQ(loaded.mem.read8(FarPtr(0x0040, 0x0101)), 0x04);
}

}  // namespace
}  // namespace tavik::test
