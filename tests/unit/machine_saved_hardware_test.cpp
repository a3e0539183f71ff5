// The devices in the saved machine: their section, and the sound chip's, are refused when
// of another version or holding a state no device can be in; a fresh machine has the BIOS
// data area.
#include <gtest/gtest.h>

#include <string>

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
  deserialize_machine(with_hardware_bytes(a, 0, std::string("\x02\0\0\0", 4)), b);  // as is
  // Offsets in the section: version (4), time (8), master (17), slave (17).
  const std::pair<size_t, std::string> bad[] = {
      {0, std::string("\x03\0\0\0", 4)},    // another version of the section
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
