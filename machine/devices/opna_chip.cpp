/*
 * Places register and DAC writes made at machine times onto the synthesiser's sample stream.
 * begin_render() sets the tie between the two clocks, then each write makes the samples before it
 * and is applied, while render_to() makes those up to a given point. Samples collect in a buffer
 * that goes to the sink when full or when the render is brought up to date. Writes past the
 * render's end queue up in time order for the next one.
 */
#include "machine/devices/opna_chip.h"

#include <algorithm>
#include <stdexcept>

#include "sound/chip_state.h"

namespace tavik {

namespace {
constexpr uint32_t kStateVersion = 1;
// Samples are handed to the sink in blocks of this many frames.
constexpr size_t kSinkFrames = 4096;
}  // namespace

// Needs a tie, which begin_render() ensures. With sample 1000 tied to clock 0, a write at clock
// 14,500 falls 100 whole samples later, on sample 1100.
uint64_t OpnaChip::sample_at(uint64_t now) const {
  uint64_t sample = tie_->sample;
  if (now > tie_->time) sample += (now - tie_->time) / kClocksPerSample;
  // A write never lands before a sample already made, nor before one that waits.
  sample = std::max(sample, chip_.samples());
  if (!waiting_.empty()) sample = std::max(sample, waiting_.back().sample);
  return sample;
}

// Unlike sample_at(), keeps the clocks within a sample, and works without a tie by taking the
// chip's present sample.
uint64_t OpnaChip::pcm_clock(uint64_t now) const {
  uint64_t at = chip_.samples() * kClocksPerSample;
  if (tie_ && now > tie_->time)
    at = std::max(at, tie_->sample * kClocksPerSample + (now - tie_->time));
  return at;
}

void OpnaChip::pcm_output(uint64_t now, int16_t left, int16_t right) {
  chip_.pcm_hold(pcm_clock(now), left, right);
  if (!render_) chip_.pcm_settle();
}

void OpnaChip::pcm_attenuation(uint64_t now, uint8_t attenuation) {
  chip_.pcm_attenuation(pcm_clock(now), attenuation);
  if (!render_) chip_.pcm_settle();
}

void OpnaChip::apply(const sound::RegisterWrite& w) {
  chip_.write(w.port, w.reg, w.value);
}

void OpnaChip::opna_write(uint64_t now, uint8_t port, uint8_t reg, uint8_t value) {
  if (watcher_ != nullptr) watcher_->opna_write(now, port, reg, value);
  if (!render_) {
    // The chip's time stands still: what waits, and this, take effect at once.
    for (const sound::RegisterWrite& w : waiting_) apply(w);
    waiting_.clear();
    tie_.reset();
    chip_.pcm_settle();
    apply({chip_.samples(), port, reg, value});
    return;
  }
  const sound::RegisterWrite w{sample_at(now), port, reg, value};
  // The listener hears a write when it is made, even one that will wait, so make_to() does not
  // report it again in the next render.
  if (render_->listener)
    render_->listener->chip_write({w.sample - render_->first, port, reg, value});
  if (w.sample >= render_->end) {
    waiting_.push_back(w);
    return;
  }
  // Samples before the write must be made first, or they would already sound with the new value.
  make_to(w.sample);
  apply(w);
}

void OpnaChip::begin_render(uint64_t now, uint64_t total, sound::AudioSink& sink,
                            Listener* listener) {
  // A tie left by the last render is kept and `now` is then ignored. The sink and listener are
  // held by pointer and must outlive the render.
  if (!tie_) tie_ = Tie{chip_.samples(), now};
  render_ = Render{&sink, listener, chip_.samples(), chip_.samples() + total};
}

uint64_t OpnaChip::render_time(uint64_t n) const {
  return tie_->time + (render_->first + n - tie_->sample) * kClocksPerSample;
}

void OpnaChip::render_to(uint64_t n) {
  make_to(std::min(render_->first + n, render_->end));
  flush();
}

void OpnaChip::make_to(uint64_t sample) {
  // The writes that waited from the last render land in this one, each on its sample.
  size_t applied = 0;
  // The queue is in sample order, so the loop can stop at the first later write.
  for (; applied < waiting_.size() && waiting_[applied].sample <= sample; ++applied) {
    generate_to(waiting_[applied].sample);
    apply(waiting_[applied]);
  }
  waiting_.erase(waiting_.begin(), waiting_.begin() + static_cast<ptrdiff_t>(applied));
  generate_to(sample);
}

void OpnaChip::end_render() {
  flush();
  render_.reset();
}

void OpnaChip::abandon_render() {
  buffer_.clear();
  render_.reset();
}

void OpnaChip::generate_to(uint64_t sample) {
  while (chip_.samples() < sample) {
    const size_t held = buffer_.size() / 2;
    // Fills the block at most: with 4000 frames held and 1000 wanted, it makes 96, flushes, then
    // makes 904. Each frame is two values, left and right.
    const size_t n =
        static_cast<size_t>(std::min<uint64_t>(kSinkFrames - held, sample - chip_.samples()));
    buffer_.resize(2 * (held + n));
    chip_.generate(std::span<int16_t>(buffer_.data() + 2 * held, 2 * n));
    if (buffer_.size() / 2 == kSinkFrames) flush();
  }
}

void OpnaChip::flush() {
  if (buffer_.empty()) return;
  render_->sink->write(buffer_);
  buffer_.clear();
}

std::vector<uint8_t> OpnaChip::save() const {
  sound::StateWriter w;
  w.u32(kStateVersion);
  w.flag(tie_.has_value());
  // Zeros stand in for a missing tie, so the layout is the same either way.
  w.u64(tie_ ? tie_->sample : 0);
  w.u64(tie_ ? tie_->time : 0);
  w.u32(static_cast<uint32_t>(waiting_.size()));
  for (const sound::RegisterWrite& x : waiting_) {
    w.u64(x.sample);
    for (uint8_t v : {x.port, x.reg, x.value}) w.u8(v);
  }
  const std::vector<uint8_t> chip = chip_.save();
  w.u32(static_cast<uint32_t>(chip.size()));
  w.bytes(chip);
  return std::move(w.out());
}

void OpnaChip::restore(std::span<const uint8_t> bytes) {
  sound::StateReader r(bytes);
  if (r.u32() != kStateVersion) throw std::invalid_argument("a sound chip of another version");
  std::optional<Tie> tie;
  const bool tied = r.flag();
  // Braces evaluate left to right, so the sample is read before the time, as save() wrote them.
  const Tie t{r.u64(), r.u64()};
  if (tied) tie = t;
  std::vector<sound::RegisterWrite> waiting;
  const uint32_t n = r.u32();
  for (uint32_t i = 0; i < n; ++i) {
    sound::RegisterWrite x;
    x.sample = r.u64();
    x.port = sound::StateReader::below(r.u8(), 2, "a bank");
    x.reg = r.u8();
    x.value = r.u8();
    if (!waiting.empty() && x.sample < waiting.back().sample)
      throw std::invalid_argument("waiting writes out of order");
    waiting.push_back(x);
  }
  // Restored into a copy, and the members are assigned only after the last check, so a throw
  // changes nothing.
  sound::Opna chip = chip_;
  chip.restore(r.bytes(r.u32()));
  if (!r.done()) throw std::invalid_argument("bytes left over in the sound chip's state");
  if (!waiting.empty() && (!tie || waiting.front().sample < chip.samples()))
    throw std::invalid_argument("writes wait for samples already made");
  chip_ = std::move(chip);
  tie_ = tie;
  waiting_ = std::move(waiting);
}

}  // namespace tavik
