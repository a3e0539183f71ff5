/*
 * Alternates between applying due register writes and generating samples, cutting blocks at the
 * next write's stamp. Chip time drives the loop, so a chip that has already run continues from its
 * own count.
 */
#include "sound/log_player.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tavik::sound {

uint64_t samples_for_seconds(double seconds) {
  return static_cast<uint64_t>(std::llround(seconds * kOpnaRateNumerator / kOpnaRateDenominator));
}

void play_log(Opna& chip, std::span<const RegisterWrite> writes, uint64_t total, AudioSink& sink,
              const std::function<void(uint64_t)>& progress) {
  constexpr uint64_t kBlock = 4096;
  std::vector<int16_t> buffer(2 * kBlock);
  const uint64_t end = chip.samples() + total;
  size_t next = 0;
  while (chip.samples() < end) {
    const uint64_t now = chip.samples();
    while (next < writes.size() && writes[next].sample <= now) {
      const RegisterWrite& w = writes[next++];
      chip.write(w.port, w.reg, w.value);
    }
    uint64_t n = std::min(kBlock, end - now);
    // Due writes are already applied, so the next stamp lies past now and n is at least 1; from 0,
    // a write at 5000 gives blocks of 4096 and 904.
    if (next < writes.size()) n = std::min(n, writes[next].sample - now);
    chip.generate(std::span<int16_t>(buffer.data(), 2 * n));
    sink.write(std::span<const int16_t>(buffer.data(), 2 * n));
    if (progress) progress(chip.samples() - (end - total));
  }
}

bool keys_rhythm(uint8_t port, uint8_t reg, uint8_t value) {
  return port == 0 && reg == 0x10 && !(value & 0x80) && (value & 0x3F);
}

}  // namespace tavik::sound
