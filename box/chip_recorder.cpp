#include "box/chip_recorder.h"

#include <algorithm>

#include "sound/log_player.h"

namespace tavik {

void ChipRecorder::put(uint64_t sample, uint8_t port, uint8_t reg, uint8_t value) {
  // A write can never land before a sample already made.
  sample = std::max(sample, done_);
  if (!pending_.empty()) sample = std::max(sample, pending_.back().sample);
  sound::RegisterWrite w{sample, port, reg, value};
  pending_.push_back(w);
  if (log_) *log_ << sound::format_register_write(w);
  if (sound::keys_rhythm(port, reg, value)) rhythm_keyed_ = true;
}

void ChipRecorder::opna_write(uint64_t now, uint8_t port, uint8_t reg, uint8_t value) {
  put(now < start_ ? 0 : (now - start_) / kClocksPerSample, port, reg, value);
}

void ChipRecorder::restore(const std::array<std::array<uint8_t, 256>, 2>& regs,
                           const std::vector<uint8_t>& adpcm_memory) {
  // SSG and rhythm settings (not the rhythm key register 10h).
  for (uint8_t r = 0x00; r <= 0x0D; ++r) put(0, 0, r, regs[0][r]);
  put(0, 0, 0x11, regs[0][0x11]);
  for (uint8_t r = 0x18; r <= 0x1D; ++r) put(0, 0, r, regs[0][r]);
  // Channel 3's mode, without the timer bits.
  put(0, 0, 0x27, regs[0][0x27] & 0xC0);
  for (uint8_t bank = 0; bank < 2; ++bank) {
    for (unsigned r = 0x30; r <= 0x9F; ++r)
      if ((r & 3) != 3) put(0, bank, static_cast<uint8_t>(r), regs[bank][r]);
    for (uint8_t c = 0; c < 3; ++c) {
      put(0, bank, 0xB0 + c, regs[bank][0xB0 + c]);
      put(0, bank, 0xB4 + c, regs[bank][0xB4 + c]);
      put(0, bank, 0xA4 + c, regs[bank][0xA4 + c]);
      put(0, bank, 0xA0 + c, regs[bank][0xA0 + c]);
    }
  }
  for (uint8_t i = 0; i < 3; ++i) {
    put(0, 0, 0xAC + i, regs[0][0xAC + i]);
    put(0, 0, 0xA8 + i, regs[0][0xA8 + i]);
  }
  // The ADPCM memory, uploaded as a driver does it, up to its last byte in use.
  auto used =
      std::find_if(adpcm_memory.rbegin(), adpcm_memory.rend(), [](uint8_t b) { return b != 0; });
  const size_t bytes = static_cast<size_t>(adpcm_memory.rend() - used);
  if (bytes > 0) {
    put(0, 1, 0x00, 0x01);
    put(0, 1, 0x01, 0x02);  // 32-byte units from address 0
    put(0, 1, 0x02, 0x00);
    put(0, 1, 0x03, 0x00);
    put(0, 1, 0x04, 0xFF);
    put(0, 1, 0x05, 0x1F);
    put(0, 1, 0x00, 0x60);
    for (size_t i = 0; i < bytes; ++i) put(0, 1, 0x08, adpcm_memory[i]);
    put(0, 1, 0x00, 0x00);
    put(0, 1, 0x00, 0x01);
  }
  for (uint8_t r = 0x01; r <= 0x0D; ++r)
    if (r != 0x08) put(0, 1, r, regs[1][r]);
}

void ChipRecorder::generate_to(uint64_t samples, sound::AudioSink& sink) {
  sound::play_log(chip_, std::span<const sound::RegisterWrite>(pending_).subspan(next_),
                  samples - done_, sink);
  // play_log applied every write stamped before the end; drop them.
  while (next_ < pending_.size() && pending_[next_].sample < samples) ++next_;
  if (next_ == pending_.size()) {
    pending_.clear();
    next_ = 0;
  }
  done_ = samples;
}

}  // namespace tavik
