#include "sound/opna.h"

#include <algorithm>

#include "sound/mixer.h"
#include "sound/opna_registers.h"

namespace tavik::sound {

namespace {
// The layout of the saved state; a new field is a new version.
constexpr uint32_t kStateVersion = 1;
}  // namespace

void Opna::write(uint8_t port, uint8_t r, uint8_t value) {
  regs_[port & 1][r] = value;
  const unsigned address = ((port & 1u) << 8) | r;
  if (address < reg::kSsgCount)
    ssg_.write(address, value);
  else if (address < reg::kRhythmEnd)
    rhythm_.write(address, value);
  else if (address >= reg::kBank1 && address <= reg::kBank1 + reg::kAdpcmLast)
    adpcm_b_.write(address - reg::kBank1, value);
  else
    fm_.write(address, value);  // 27h, 28h and the FM registers of both banks
}

void Opna::generate(std::span<int16_t> out) {
  // The units render a chunk each on their own (no write falls inside a call), then the
  // stages are mixed sample by sample.
  constexpr size_t kChunk = 256;
  // The envelope generator ticks on every third sample.
  constexpr uint64_t kEnvelopeTickSamples = 3;
  int fl[kChunk], fr[kChunk], ssg[kChunk], rl[kChunk], rr[kChunk], al[kChunk], ar[kChunk];
  const size_t frames = out.size() / 2;
  for (size_t done = 0; done < frames;) {
    const size_t n = std::min(kChunk, frames - done);
    fm_.render(fl, fr, n, static_cast<unsigned>(samples_ % kEnvelopeTickSamples));
    ssg_.render(ssg, n);
    for (int* sums : {rl, rr, al, ar}) std::fill_n(sums, n, 0);
    rhythm_.render(rl, rr, n);
    adpcm_b_.render(al, ar, n);
    int16_t* o = out.data() + 2 * done;
    for (size_t i = 0; i < n; ++i) {
      StereoMix mix;
      mix.add_stage(fl[i], fr[i]);
      mix.add_stage(ssg[i], ssg[i]);
      mix.add_stage(rl[i], rr[i]);
      mix.add_stage(al[i], ar[i]);
      o[2 * i] = static_cast<int16_t>(mix.l);
      o[2 * i + 1] = static_cast<int16_t>(mix.r);
    }
    samples_ += n;
    done += n;
  }
}

std::vector<uint8_t> Opna::save() const {
  StateWriter w;
  w.u32(kStateVersion);
  w.u64(samples_);
  for (const auto& bank : regs_) w.bytes(bank);
  fm_.save(w);
  ssg_.save(w);
  rhythm_.save(w);
  adpcm_b_.save(w);
  return std::move(w.out());
}

void Opna::restore(std::span<const uint8_t> state) {
  StateReader r(state);
  if (r.u32() != kStateVersion) throw std::invalid_argument("the chip's state of another version");
  // Restored into a copy, so that a refused state leaves this chip untouched; the decoded
  // rhythm ROM comes along.
  Opna next = *this;
  next.samples_ = r.u64();
  for (auto& bank : next.regs_) {
    const std::span<const uint8_t> b = r.bytes(bank.size());
    std::copy(b.begin(), b.end(), bank.begin());
  }
  next.fm_.restore(r);
  next.ssg_.restore(r);
  next.rhythm_.restore(r);
  next.adpcm_b_.restore(r);
  if (!r.done()) throw std::invalid_argument("bytes left over in the chip's state");
  *this = std::move(next);
}

}  // namespace tavik::sound
