// The FM unit's fixed tables: the quarter-wave log-sine and exponential tables (in
// 1/256-octave units), the detune magnitudes and the envelope increment patterns.
#pragma once

#include <array>
#include <cstdint>

namespace tavik::sound {

struct FmTables {
  // LS[i] = round(-256 * log2(sin((2i+1) * pi / 1024))), a quarter of the sine wave.
  std::array<uint16_t, 256> log_sin;
  // E[i] = round(2048 / 2^((i+1) / 256)), the fractional part of the exponential.
  std::array<uint16_t, 256> exp;

  // The same two tables unfolded for the per-sample code. `sine` holds the log-sine of
  // the whole wave by 10-bit phase, with kNegative set on the second half.
  static constexpr uint16_t kNegative = 0x8000;
  std::array<uint16_t, 1024> sine;
  // The output magnitude by total attenuation, (4 x E[a & 255]) >> (a >> 8); from
  // kSilentLevel on it is 0, so a level is clamped to kSilentLevel before the look-up.
  static constexpr unsigned kSilentLevel = 13 * 256;
  std::array<uint16_t, kSilentLevel + 1> power;
};
const FmTables& fm_tables();
// The same tables, bound once for the per-sample code.
extern const FmTables& kFmTables;

// Detune magnitude for DT 0-3 (4-7 negate it) by key code 0-31.
extern const std::array<std::array<uint8_t, 32>, 4> kFmDetune;

// Envelope increments: rows 0-3 for rates below 48 by (rate & 3), rows 4-7 for 48 and up.
extern const std::array<std::array<uint8_t, 8>, 8> kFmEgIncrement;

// The 5-bit key code of a frequency: 4 x block plus two bits from the F-number's top.
unsigned fm_key_code(unsigned fnum, unsigned block);

}  // namespace tavik::sound
