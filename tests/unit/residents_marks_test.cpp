// Each stand-in's marks, read back at exactly the places the player looks, for every
// variant; and which rows of the player's driver list each one answers to.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "common/catalogue.h"
#include "tests/support/world.h"

namespace tavik::test {
namespace {

struct Place {
  uint8_t int_no;
  bool relative;  // to the vector's entry point, else an offset in the vector's segment
  int offset;
  std::string bytes;
};

struct MarkCase {
  std::string name;
  std::map<std::string, std::string> options;
  std::vector<Place> present;
  std::vector<Place> absent;
  std::vector<int> entries;  // the rows of the player's driver list that find it
};

std::ostream& operator<<(std::ostream& os, const MarkCase& c) {
  os << c.name;
  for (const auto& [k, v] : c.options) os << " --" << k << " " << v;
  return os;
}

const std::string kStarHiko = "\x81\x9A\x9C\x63";  // "★彡" in Shift-JIS

// Offsets are tied to text lengths: "MMD v1.2" is 8 bytes at -8, so it ends right before the entry
// point, while NARU plus the 4-byte suffix is 8 bytes at -9 and leaves one byte between. Numbers
// are little-endian words, so BC 02 is 0x02BC, the 700 given as the version. A text with a NUL
// inside needs an explicit length, or the string would stop short of it.
const MarkCase kCases[] = {
    {"pmd", {}, {{0x60, false, 0x0105, "PMD"}, {0x60, false, 0x0081, "PMD"}}, {}, {1}},
    {"pmd", {{"old", ""}}, {{0x60, false, 0x0105, "PMD"}}, {{0x60, false, 0x0081, "PMD"}}, {1}},
    {"pps", {}, {}, {}, {}},
    {"mmd", {}, {{0x61, false, 0x0105, "MMD"}, {0x61, false, 0x0081, "MMD"}}, {}, {2}},
    {"mmd", {{"old", ""}}, {{0x61, false, 0x0105, "MMD"}}, {{0x61, false, 0x0081, "MMD"}}, {2}},
    {"mmdr", {}, {{0x7E, true, -8, "MMD v1.2"}}, {{0x7E, true, -8, "MMD v1.1"}}, {24}},
    {"mmdr", {{"version", "1.1"}}, {{0x7E, true, -8, "MMD v1.1"}}, {}, {24}},
    {"fmx", {}, {{0x60, true, -3, "FMX"}}, {}, {3}},
    {"music70", {}, {{0x70, true, 0, "SQRWV"}}, {}, {4}},
    {"music60", {}, {{0x60, true, -8, "MUSDRV7"}}, {}, {10}},
    {"music68", {}, {{0x68, true, -16, "MUSIC"}}, {}, {14}},
    {"trpschrn", {}, {{0xF1, true, 2, "OPERAHOUSE"}}, {}, {5}},
    {"play5", {}, {{0xF2, false, 0x0102, "PLAY"}}, {}, {6}},
    {"play5", {{"mark", "music"}}, {{0xF2, false, 0x0102, "music"}}, {}, {7}},
    {"play5",
     {{"text", "PLAY5 ver.9"}},
     {{0xF2, false, 0x0102, std::string("PLAY5 ver.9\0", 12)}},
     {},
     {6}},
    {"mdrv98", {}, {{0xF2, false, 0x0102, "Mdrv2"}}, {}, {8}},
    {"fplay", {}, {{0x7F, true, 4, "SQR"}}, {}, {9}},
    {"cmd", {}, {{0x60, true, 2, "KZD"}}, {}, {11}},
    {"bgmdrv", {}, {{0x64, false, 0x0103, "KIN_BGM"}}, {}, {12}},
    {"bgmdrv", {{"vector", "68"}}, {{0x68, false, 0x0103, "KIN_BGM"}}, {}, {13}},
    {"nax", {}, {{0x60, false, 0x0106, "\x2E\x16"}}, {}, {15}},
    {"nax", {{"mark", "2f"}}, {{0x60, false, 0x0106, "\x2F\x16"}}, {}, {16}},
    {"mint", {}, {{0x60, false, 0x0106, "\x80"}}, {}, {17}},
    {"fmp",
     {},
     {{0xD2, true, 2, "FMP"}, {0xD2, true, 5, "\xAB\x01"}, {0xD2, true, 7, std::string(1, '\0')}},
     {},
     {25}},
    {"fmp",
     {{"version", "700"}, {"revision", "a"}},
     {{0xD2, true, 5, "\xBC\x02"}, {0xD2, true, 7, "a"}},
     {},
     {25}},
    {"fmp2", {}, {{0xD2, false, 0x0103, "FMP"}}, {}, {18, 26}},
    {"fmp3", {}, {{0xD2, false, 0x010B, "FMP"}}, {}, {19}},
    {"naru", {}, {{0x70, true, -9, "NARU" + kStarHiko}}, {}, {20}},
    {"sari", {}, {{0x70, true, -9, "SARI" + kStarHiko}}, {}, {21}},
    {"ms", {}, {{0x7F, false, 0x0103, "zxp.0"}}, {}, {22}},
    {"emi", {}, {{0x70, true, -8, "EMI" + kStarHiko}}, {}, {23}},
    {"play6", {}, {{0x60, true, 2, "PLAY6"}}, {}, {27}},
    {"hmm", {}, {{0x62, true, -8, "HMM"}}, {}, {28}},
    {"mbmus", {}, {{0x68, true, 2, "Pv"}}, {}, {29}},
    {"mbmus", {{"at", "3"}}, {{0x68, true, 3, "Pv"}}, {{0x68, true, 2, "Pv"}}, {29}},
};

class StandinMarks : public ::testing::TestWithParam<MarkCase> {};

// A negative offset is cast to 16 bits, so -8 becomes 0xFFF8 and relies on the addition wrapping
// to land before the entry point. An absolute place keeps only the vector's segment and drops its
// offset.
FarPtr place_of(const Machine& m, const Place& p) {
  FarPtr v = m.vector(p.int_no);
  return p.relative ? v + static_cast<uint16_t>(p.offset)
                    : FarPtr(v.seg, static_cast<uint16_t>(p.offset));
}

// The length comes from the string's size, not from a terminator, so NUL bytes in a mark are
// compared too.
bool holds(const Machine& m, const Place& p) {
  return m.mem.equals(place_of(m, p),
                      std::span(reinterpret_cast<const uint8_t*>(p.bytes.data()), p.bytes.size()));
}

TEST_P(StandinMarks, StandExactlyWhereThePlayerLooks) {
  const MarkCase& c = GetParam();
  World w{{c.name, c.options}};
  for (const Place& p : c.present)
    EXPECT_TRUE(holds(w.machine, p)) << "missing at offset " << p.offset;
  for (const Place& p : c.absent)
    EXPECT_FALSE(holds(w.machine, p)) << "unexpected at offset " << p.offset;

  // Comparing the whole list also catches rows that should not match. The order counts: fmp2's 18
  // and 26 must be listed as the catalogue yields them.
  std::vector<int> found;
  for (const DriverEntry& e : driver_catalogue())
    if (entry_resident(w.machine, e)) found.push_back(e.number);
  EXPECT_EQ(found, c.entries);
}

INSTANTIATE_TEST_SUITE_P(All, StandinMarks, ::testing::ValuesIn(kCases));

// The texts the player shows from a driver's memory are NUL-terminated and fit its
// 40-character display area.
TEST(StandinMarks, NameTextsAreTerminatedAndShort) {
  struct Text {
    std::string name;
    uint8_t int_no;
    uint16_t offset;
    std::string prefix;
  };
  const Text texts[] = {{"pmd", 0x60, 0x0081, "PMD"},
                        {"mmd", 0x61, 0x0081, "MMD"},
                        {"fmp3", 0xD2, 0x0112, ""},
                        {"play5", 0xF2, 0x0102, "PLAY"}};
  for (const Text& t : texts) {
    World w{t.name};
    // The limit of 41 is one more than the 40 allowed, so an overlong text can show up as 41
    // characters and fail the size check.
    std::string text =
        w.machine.mem.read_cstring(FarPtr(w.machine.vector(t.int_no).seg, t.offset), 41);
    EXPECT_LE(text.size(), 40u) << t.name;
    EXPECT_FALSE(text.empty()) << t.name;
    EXPECT_EQ(text.substr(0, t.prefix.size()), t.prefix) << t.name;
  }
}

}  // namespace
}  // namespace tavik::test
