/*
 * Builds the lookup tables once, on the first call of fm_tables, and holds the constant detune and
 * increment patterns. The sine and power tables are unfolded from log_sin and exp, so those two
 * must be filled first.
 */
#include "sound/fm_tables.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tavik::sound {

const FmTables& fm_tables() {
  static const FmTables tables = [] {
    FmTables t{};
    for (int i = 0; i < 256; ++i) {
      double s = std::sin((2 * i + 1) * std::numbers::pi / 1024.0);
      t.log_sin[i] = static_cast<uint16_t>(std::lround(-256.0 * std::log2(s)));
      t.exp[i] = static_cast<uint16_t>(std::lround(2048.0 / std::exp2((i + 1) / 256.0)));
    }
    for (unsigned i = 0; i < 1024; ++i) {
      // The second quarter reads the table backwards: i = 300 has 300 & 255 = 44 and takes entry
      // 211.
      const unsigned q = (i & 256) ? 255 - (i & 255) : i & 255;
      t.sine[i] = static_cast<uint16_t>(t.log_sin[q] | ((i & 512) ? FmTables::kNegative : 0));
    }
    for (unsigned a = 0; a <= FmTables::kSilentLevel; ++a)
      t.power[a] = static_cast<uint16_t>((4u * t.exp[a & 255]) >> std::min(13u, a >> 8));
    return t;
  }();
  return tables;
}

// Bound during static initialisation, so initialisers in other files must call fm_tables()
// instead, which builds the tables on demand.
const FmTables& kFmTables = fm_tables();

const std::array<std::array<uint8_t, 32>, 4> kFmDetune = {{
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
     0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2,
     2, 3, 3, 3, 4, 4, 4, 5, 5, 6, 6, 7, 8, 8, 8, 8},
    {1, 1, 1, 1, 2, 2, 2, 2,  2,  3,  3,  3,  4,  4,  4,  5,
     5, 6, 6, 7, 8, 8, 9, 10, 11, 12, 13, 14, 16, 16, 16, 16},
    {2, 2, 2, 2,  2,  3,  3,  3,  4,  4,  4,  5,  5,  6,  6,  7,
     8, 8, 9, 10, 11, 12, 13, 14, 16, 17, 19, 20, 22, 22, 22, 22},
}};

const std::array<std::array<uint8_t, 8>, 8> kFmEgIncrement = {{
    {1, 0, 1, 0, 1, 0, 1, 0},
    {1, 0, 1, 0, 1, 1, 1, 0},
    {1, 0, 1, 1, 1, 0, 1, 1},
    {1, 0, 1, 1, 1, 1, 1, 1},
    {1, 1, 1, 1, 1, 1, 1, 1},
    {1, 1, 1, 2, 1, 1, 1, 2},
    {1, 2, 1, 2, 1, 2, 1, 2},
    {1, 2, 2, 2, 1, 2, 2, 2},
}};

// With block 4, fnum 0x400 gives 16 + 2 = 18 and 0x380 gives 17; block 7 reaches at most 31, the
// last kFmDetune column.
unsigned fm_key_code(unsigned fnum, unsigned block) {
  bool f11 = fnum & 0x400, f10 = fnum & 0x200, f9 = fnum & 0x100, f8 = fnum & 0x80;
  unsigned n4 = f11;
  unsigned n3 = (f11 && (f10 || f9 || f8)) || (!f11 && f10 && f9 && f8);
  return 4 * block + 2 * n4 + n3;
}

}  // namespace tavik::sound
