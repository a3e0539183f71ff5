#include "box/listen_playback.h"

#include <algorithm>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <utility>
#include <vector>

#include "machine/saved/saved_machine.h"
#include "sound/log_player.h"
#include "sound/resampler.h"
#include "world/world.h"

namespace tavik {

namespace {

// How far the render runs ahead of what is heard.
constexpr double kRingSeconds = 0.5;
// The frames the output thread hands the device at a time, and how long it waits for room.
constexpr size_t kPumpFrames = 1024;
constexpr std::chrono::milliseconds kPumpWait{20};
// The meters take the channels' levels this often (in chip samples).
constexpr uint64_t kMarkEvery = sound::kOpnaNominalRate / 40;
// The fade of the f key.
constexpr double kFadeKeySeconds = 3;
// Until its plan is known, a song is rendered this many samples at a time as it starts,
// after a short wait for the plan (most are found within it), and for a few seconds at
// most: a song's fade or end comes later than that but for the shortest songs, and the
// search is much faster than the time heard.
constexpr uint64_t kUnplannedStretch = 8192;
constexpr std::chrono::milliseconds kPlanWait{50};
constexpr double kMostUnplannedSeconds = 2;

// The render's frames into the ring; a closed ring ends the render.
struct RingClosed {};
class RingSink : public sound::AudioSink {
 public:
  explicit RingSink(FrameRing& ring) : ring_(ring) {}
  void write(std::span<const int16_t> frames) override {
    if (!ring_.push(frames)) throw RingClosed{};
  }
  void finish() override {}

 private:
  FrameRing& ring_;
};

// Between the render and the rest: drops what lies before a seek's target (rendered at
// full speed), and marks the song's position with the channels' levels for the meters.
class SongTap : public sound::AudioSink {
 public:
  SongTap(const sound::Opna& chip, sound::AudioSink& next, FrameRing& ring, uint64_t from)
      : chip_(chip), next_(next), ring_(ring), from_(from), next_mark_(from) {}
  void write(std::span<const int16_t> frames) override {
    // The frames come in order from the song's start, faded and with its end trimmed.
    const uint64_t begin = at_, end = at_ + frames.size() / 2;
    at_ = end;
    if (end <= from_) return;
    const uint64_t skip = from_ > begin ? from_ - begin : 0;
    if (end >= next_mark_) {
      ring_.mark(SongMark{.sample = begin + skip, .levels = chip_.levels()});
      next_mark_ = end + kMarkEvery;
    }
    next_.write(frames.subspan(2 * skip));
  }
  void finish() override { next_.finish(); }

 private:
  const sound::Opna& chip_;
  sound::AudioSink& next_;
  FrameRing& ring_;
  uint64_t from_, next_mark_;
  uint64_t at_ = 0;  // the song's frames passed so far
};

}  // namespace

SongPlanner::SongPlanner(const std::string& image, const RenderChoice& choice) {
  auto find = [this, image, choice] {
    try {
      Machine m(world_routine_kinds());
      deserialize_machine(image, m);
      SongPlan p;
      p.plan = plan_render(m, choice, &p.length, &stop_);
      std::lock_guard lock(mutex_);
      plan_ = std::move(p);
    } catch (...) {
      std::lock_guard lock(mutex_);
      failure_ = std::current_exception();
    }
    found_.notify_all();
  };
  if (choice.samples)
    find();
  else
    search_ = std::thread(find);
}

SongPlanner::~SongPlanner() {
  stop_ = true;
  if (search_.joinable()) search_.join();
}

std::optional<SongPlan> SongPlanner::plan(std::chrono::milliseconds wait) const {
  std::unique_lock lock(mutex_);
  found_.wait_for(lock, wait, [&] { return plan_ || failure_; });
  if (failure_) std::rethrow_exception(failure_);
  return plan_;
}

Playback::Playback(AudioDevice& device, uint32_t rate, std::string rom, sound::ChipMode chip)
    : device_(device),
      rate_(rate),
      rom_(std::move(rom)),
      chip_(chip),
      ring_(static_cast<size_t>(kRingSeconds * rate), rate, sound::kOpnaNominalRate) {
  pump_ = std::thread([this] { pump(); });
}

Playback::~Playback() {
  join_render();
  stop_output();
}

void Playback::start(const std::string& image, std::shared_ptr<const SongPlanner> planner,
                     uint64_t from, bool cut) {
  stop_render();
  {
    std::lock_guard lock(output_mutex_);
    ring_.restart(from);
    if (cut) device_.flush();
    played_ = 0;
    fade_from_.reset();
    done_ = false;
  }
  state_changed_.notify_all();
  image_ = image;
  planner_ = std::move(planner);
  render_ = std::thread([this, from] { render(from); });
}

void Playback::stop_render() {
  join_render();
  if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
  if (lost_) throw std::runtime_error(lost_reason_);
}

void Playback::stop_output(bool drain) {
  {
    std::lock_guard lock(state_mutex_);
    quit_ = true;
  }
  state_changed_.notify_all();
  device_.wake();
  if (pump_.joinable()) pump_.join();
  if (drain) device_.drain();
}

void Playback::pause(bool paused) {
  device_.pause(paused);
  {
    std::lock_guard lock(state_mutex_);
    paused_ = paused;
  }
  state_changed_.notify_all();
}

void Playback::fade() {
  std::lock_guard lock(output_mutex_);
  if (!fade_from_) fade_from_ = played_;
}

void Playback::join_render() {
  ring_.close();
  if (render_.joinable()) render_.join();
}

void Playback::render(uint64_t from) {
  try {
    Machine m(world_routine_kinds());
    deserialize_machine(image_, m);
    const sound::Opna& chip = m.hardware.chip().synth();
    load_rhythm_rom(m.hardware.chip().synth(), rom_);
    RingSink to_ring(ring_);
    std::unique_ptr<sound::Resampler> resampler;
    if (rate_ != sound::kOpnaNominalRate)
      resampler = std::make_unique<sound::Resampler>(to_ring, rate_);
    sound::AudioSink& after = resampler ? static_cast<sound::AudioSink&>(*resampler) : to_ring;
    SongTap tap(chip, after, ring_, from);
    std::ostringstream quiet;
    // Until the plan is known the song plays on as it starts, a stretch at a time: renders
    // one after another make the samples one render makes.
    bool rhythm_without_rom = false;
    uint64_t done = 0;
    const uint64_t most = sound::samples_for_seconds(kMostUnplannedSeconds);
    std::optional<SongPlan> planned = planner_->plan(kPlanWait);
    while (!planned) {
      if (done < most) {
        rhythm_without_rom |=
            render_machine(m, RenderJob{.plan = fixed_plan(kUnplannedStretch, 0), .chip = chip_},
                           tap, quiet)
                .rhythm_without_rom;
        done += kUnplannedStretch;
      } else if (ring_.closed()) {
        throw RingClosed{};
      }
      planned = planner_->plan(done < most ? std::chrono::milliseconds{} : kPlanWait);
    }
    rhythm_without_rom |=
        render_machine(m, RenderJob{.plan = plan_after(planned->plan, done), .chip = chip_}, tap,
                       quiet)
            .rhythm_without_rom;
    tap.finish();
    if (rhythm_without_rom) rhythm_without_rom_ = true;
  } catch (const RingClosed&) {
    return;
  } catch (...) {
    failure_ = std::current_exception();
  }
  ring_.end();
}

bool Playback::wait_to_play() {
  std::unique_lock lock(state_mutex_);
  state_changed_.wait(lock, [&] { return quit_ || (!paused_ && !done_); });
  return !quit_;
}

void Playback::pump() {
  std::vector<int16_t> frames(2 * kPumpFrames);
  try {
    while (wait_to_play()) {
      const size_t room = device_.writable(kPumpWait);
      if (room == 0 || !ring_.wait_for_frames(static_cast<int>(kPumpWait.count()))) {
        if (ring_.finished()) done_ = true;
        continue;
      }
      std::lock_guard lock(output_mutex_);
      const size_t n = ring_.pop(std::span(frames.data(), 2 * std::min(room, kPumpFrames)));
      if (fade_from_) fade_out(std::span(frames.data(), 2 * n));
      played_ += n;
      device_.write(std::span(frames.data(), 2 * n));
    }
  } catch (const std::exception& e) {
    // The device went away: the song ends, and so does the list.
    lost_reason_ = e.what();
    lost_ = true;
    done_ = true;
  }
}

// Scales frames by the fade's gain, from full at its start to nothing at its end.
void Playback::fade_out(std::span<int16_t> frames) {
  const double length = kFadeKeySeconds * rate_;
  for (size_t i = 0; i < frames.size() / 2; ++i) {
    const double gain = std::max(0.0, 1 - static_cast<double>(played_ + i - *fade_from_) / length);
    if (gain == 0) done_ = true;
    frames[2 * i] = static_cast<int16_t>(frames[2 * i] * gain);
    frames[2 * i + 1] = static_cast<int16_t>(frames[2 * i + 1] * gain);
  }
}

}  // namespace tavik
