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
  const uint64_t base = chip.samples();
  size_t next = 0;
  uint64_t done = 0;
  while (done < total) {
    while (next < writes.size() && writes[next].sample <= done) {
      const RegisterWrite& w = writes[next++];
      chip.write(w.port, w.reg, w.value);
    }
    uint64_t n = std::min(kBlock, total - done);
    if (next < writes.size()) n = std::min(n, writes[next].sample - done);
    chip.generate(std::span<int16_t>(buffer.data(), 2 * n));
    sink.write(std::span<const int16_t>(buffer.data(), 2 * n));
    done = chip.samples() - base;
    if (progress) progress(done);
  }
}

bool keys_rhythm(uint8_t port, uint8_t reg, uint8_t value) {
  return port == 0 && reg == 0x10 && !(value & 0x80) && (value & 0x3F);
}

}  // namespace tavik::sound
