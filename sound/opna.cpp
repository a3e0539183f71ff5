#include "sound/opna.h"

#include <algorithm>
#include <cmath>

#include "sound/mixer.h"
#include "sound/opna_registers.h"

namespace tavik::sound {

namespace {
// The layout of the saved state; a new field is a new version.
constexpr uint32_t kStateVersion = 2;
// 28h's channel codes of FM1-FM6.
constexpr uint8_t kChannelCode[] = {0, 1, 2, 4, 5, 6};

// The operators that reach the output, by algorithm (bit k: operator S(k+1)).
constexpr uint8_t kCarriers[8] = {0x8, 0x8, 0x8, 0x8, 0xA, 0xE, 0xE, 0xF};
// One step of an operator's attenuation (4 per envelope step, 32 per total-level step), in dB.
constexpr float kDbPerAttenuation = 0.75f / 32;

float fm_level(const FmChannel& ch) {
  if (!ch.left && !ch.right) return 0;
  float loudest = 0;
  for (int s = 0; s < 4; ++s) {
    const FmOperator& op = ch.op[s];
    if (!(kCarriers[ch.algorithm & 7] >> s & 1) || op.state == EgState::kOff) continue;
    const float db = static_cast<float>(op.attenuation) * kDbPerAttenuation;
    loudest = std::max(loudest, std::pow(10.0f, -db / 20));
  }
  return loudest;
}

// The same for the hardware mode's channels, whose operators are silent past the quiet cut.
float chip_fm_level(const ChipFm::Channel& ch) {
  if (!ch.left && !ch.right) return 0;
  float loudest = 0;
  for (int s = 0; s < 4; ++s) {
    const ChipFm::Operator& op = ch.op[s];
    if (!(kCarriers[ch.algorithm & 7] >> s & 1) || op.eg.quiet()) continue;
    const float db = static_cast<float>(op.eg.attenuation(0, op.tl)) * kDbPerAttenuation;
    loudest = std::max(loudest, std::pow(10.0f, -db / 20));
  }
  return loudest;
}

}  // namespace

uint8_t Opna::keyed_slots(int c) const {
  if (hardware()) return chip_fm_.keyed_slots(c);
  uint8_t slots = 0;
  for (int s = 0; s < 4; ++s) {
    const FmOperator& o = fm_.channel(c).op[s];
    if (o.keyed || o.pending_key_on) slots |= static_cast<uint8_t>(1 << s);
  }
  return slots;
}

void Opna::set_mode(ChipMode mode) {
  if (mode == mode_) return;
  uint8_t keyed[6];
  for (int c = 0; c < 6; ++c) keyed[c] = keyed_slots(c);
  mode_ = mode;
  rebuild(keyed);
}

void Opna::rebuild(uint8_t keyed[6]) {
  using namespace reg;
  if (hardware()) {
    chip_fm_ = ChipFm{};
    chip_ssg_ = ChipSsg{};
  } else {
    fm_ = Fm{};
    ssg_ = Ssg{};
  }
  auto fm = [&](unsigned address, uint8_t value) {
    if (hardware())
      chip_fm_.write(address, value);
    else
      fm_.write(address, value);
  };
  auto keep = [&](unsigned bank, unsigned r) { fm(bank * kBank1 + r, regs_[bank][r]); };
  for (unsigned r : {kIrqEnable, kLfo, kTimerAHigh, kTimerALow, kTimerB}) keep(0, r);
  fm(kTimerControl, regs_[0][kTimerControl] & ~(kResetA | kResetB));
  for (unsigned bank = 0; bank < 2; ++bank) {
    for (unsigned r = kFmOperatorFirst; r <= kFmOperatorLast; ++r)
      if ((r & 3) != 3) keep(bank, r);
    for (unsigned c = 0; c < 3; ++c) {
      keep(bank, kFmAlgorithm + c);
      keep(bank, kFmPan + c);
      // Each high byte before its low byte, which takes the latched high byte with it.
      keep(bank, kFmFnumHigh + c);
      keep(bank, kFmFnumLow + c);
      if (bank == 0) {
        keep(0, kFmSpecialHigh + c);
        keep(0, kFmSpecialLow + c);
      }
    }
  }
  for (unsigned r = kSsgFirst; r <= kSsgEnvelopeShape; ++r) {
    if (hardware())
      chip_ssg_.write(r, regs_[0][r]);
    else
      ssg_.write(r, regs_[0][r]);
  }
  for (int c = 0; c < 6; ++c)
    if (keyed[c] != 0) fm(kKeyOnOff, static_cast<uint8_t>(keyed[c] << 4 | kChannelCode[c]));
}

void Opna::write(uint8_t port, uint8_t r, uint8_t value) {
  regs_[port & 1][r] = value;
  const unsigned address = ((port & 1u) << 8) | r;
  if (address < reg::kSsgCount) {
    if (hardware())
      chip_ssg_.write(address, value);
    else
      ssg_.write(address, value);
  } else if (address < reg::kRhythmEnd) {
    rhythm_.write(address, value);
  } else if (address >= reg::kBank1 && address <= reg::kBank1 + reg::kAdpcmLast) {
    adpcm_b_.write(address - reg::kBank1, value);
  } else if (hardware()) {
    chip_fm_.write(address, value);  // also 22h, 24h-26h (timer A for CSM) and 29h
  } else {
    fm_.write(address, value);  // 27h, 28h and the FM registers of both banks
  }
}

ChannelLevels Opna::levels() const {
  ChannelLevels l;
  for (int c = 0; c < 6; ++c)
    l.fm[c] = hardware() ? chip_fm_level(chip_fm_.channel(c)) : fm_level(fm_.channel(c));
  for (int c = 0; c < 3; ++c)
    l.ssg[c] = hardware() ? chip_ssg_.channel_level(c) : ssg_.channel_level(c);
  l.rhythm = rhythm_.level();
  l.adpcm = adpcm_b_.level();
  return l;
}

void Opna::generate(std::span<int16_t> out) {
  // The units render a chunk each on their own (no write falls inside a call), then the
  // stages are mixed sample by sample.
  constexpr size_t kChunk = 256;
  // The envelope generator ticks on every third sample.
  constexpr uint64_t kEnvelopeTickSamples = 3;
  int fl[kChunk], fr[kChunk], ssg[kChunk], rl[kChunk], rr[kChunk], al[kChunk], ar[kChunk],
      pl[kChunk], pr[kChunk];
  const size_t frames = out.size() / 2;
  for (size_t done = 0; done < frames;) {
    const size_t n = std::min(kChunk, frames - done);
    if (hardware()) {
      chip_fm_.render(fl, fr, n);
      chip_ssg_.render(ssg, n);
    } else {
      fm_.render(fl, fr, n, static_cast<unsigned>(samples_ % kEnvelopeTickSamples));
      ssg_.render(ssg, n);
    }
    for (int* sums : {rl, rr, al, ar, pl, pr}) std::fill_n(sums, n, 0);
    rhythm_.render(rl, rr, n, hardware());
    adpcm_b_.render(al, ar, n);
    pcm_.render(pl, pr, n);
    int16_t* o = out.data() + 2 * done;
    for (size_t i = 0; i < n; ++i) {
      StereoMix mix;
      mix.add_stage(fl[i], fr[i]);
      mix.add_stage(ssg[i], ssg[i]);
      mix.add_stage(rl[i], rr[i]);
      mix.add_stage(al[i], ar[i]);
      mix.add_stage(pl[i], pr[i]);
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
  w.u8(static_cast<uint8_t>(mode_));
  w.u64(samples_);
  for (const auto& bank : regs_) w.bytes(bank);
  // The mode's own FM and SSG: the other mode's are made anew when it is chosen.
  if (hardware()) {
    chip_fm_.save(w);
    chip_ssg_.save(w);
  } else {
    fm_.save(w);
    ssg_.save(w);
  }
  rhythm_.save(w);
  adpcm_b_.save(w);
  pcm_.save(w);
  return std::move(w.out());
}

void Opna::restore(std::span<const uint8_t> state) {
  StateReader r(state);
  if (r.u32() != kStateVersion) throw std::invalid_argument("the chip's state of another version");
  // Restored into a copy, so that a refused state leaves this chip untouched; the decoded
  // rhythm ROM comes along.
  Opna next = *this;
  next.mode_ = static_cast<ChipMode>(StateReader::below(r.u8(), 2, "the chip's mode"));
  next.samples_ = r.u64();
  for (auto& bank : next.regs_) {
    const std::span<const uint8_t> b = r.bytes(bank.size());
    std::copy(b.begin(), b.end(), bank.begin());
  }
  next.fm_ = Fm{};
  next.ssg_ = Ssg{};
  next.chip_fm_ = ChipFm{};
  next.chip_ssg_ = ChipSsg{};
  if (next.hardware()) {
    next.chip_fm_.restore(r);
    next.chip_ssg_.restore(r);
  } else {
    next.fm_.restore(r);
    next.ssg_.restore(r);
  }
  next.rhythm_.restore(r);
  next.adpcm_b_.restore(r);
  next.pcm_.restore(r);
  if (!r.done()) throw std::invalid_argument("bytes left over in the chip's state");
  *this = std::move(next);
}

}  // namespace tavik::sound
