#include "box/song_length.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "box/render_engine.h"
#include "box/stream_loop.h"
#include "common/catalogue.h"
#include "machine/kernel/guest.h"
#include "machine/saved/saved_machine.h"
#include "sound/log_player.h"

namespace tavik {

namespace {

// Machine time runs this many samples at a time between the driver's answers, so that a
// loop's end is known to within a tick of any driver's timer; the counter is asked after
// each stretch in which an interrupt was served, and every kAskAnyway samples regardless.
constexpr uint64_t kCounterStep = 128;
constexpr uint64_t kAskAnyway = 8192;
// Without a counter only the stream is watched, which needs no short stretches.
constexpr uint64_t kStreamStep = 8192;
// A counter that has counted a loop counts the next one within the first one's length
// (intro and loop) and this much more; else it is taken to have stopped counting.
constexpr double kCounterSlackSeconds = 1;
// A song that ends is followed for at most this long after its end for the release of its
// last notes, the last second of it fading; it stops once this much silence has come.
constexpr double kMaxReleaseSeconds = 10;
constexpr double kReleaseFadeSeconds = 1;

uint8_t ask_counter(Machine& m, const DriverEntry& driver) {
  Regs r;
  r.ax = static_cast<uint16_t>(driver.loop_counter.ah << 8);
  m.interrupt(driver.int_no, r);
  return static_cast<uint8_t>(r.ax & 0xFF);
}

SongLength counted(SongLength s) {
  s.kind = SongLength::Kind::kLoops;
  s.source = SongLength::Source::kDriver;
  s.loop = s.loop_ends[1] - s.loop_ends[0];
  s.intro = s.loop_ends[0] - std::min(s.loop, s.loop_ends[0]);
  return s;
}

SongLength from_stream(const StreamLoopFinder::Loop& loop) {
  SongLength s;
  s.kind = SongLength::Kind::kLoops;
  s.source = SongLength::Source::kStream;
  s.intro = loop.start;
  s.loop = loop.period;
  return s;
}

SongLength ended(uint64_t at) {
  SongLength s;
  s.kind = SongLength::Kind::kEnds;
  s.source = SongLength::Source::kDriver;
  s.intro = at;
  return s;
}

std::string seconds_text(double s) {
  char b[32];
  std::snprintf(b, sizeof b, "%g", s);
  return b;
}

}  // namespace

std::unique_ptr<Machine> copy_machine(const Machine& m) {
  auto copy = std::make_unique<Machine>(m.kinds());
  deserialize_machine(serialize_machine(m), *copy);
  return copy;
}

uint64_t loops_end(const SongLength& s, unsigned loops) {
  if (loops == 0) return s.intro;
  const std::vector<uint64_t>& ends = s.loop_ends;
  if (loops <= ends.size()) return ends[loops - 1];
  if (!ends.empty()) return ends.back() + (loops - ends.size()) * s.loop;
  return s.intro + loops * s.loop;
}

uint64_t loops_played(const SongLength& s, uint64_t sample) {
  if (s.kind != SongLength::Kind::kLoops || s.loop == 0) return 0;
  const std::vector<uint64_t>& ends = s.loop_ends;
  // The counted loops' ends, then loops of the loop's length after the last one counted.
  const uint64_t counted =
      static_cast<uint64_t>(std::upper_bound(ends.begin(), ends.end(), sample) - ends.begin());
  if (counted < ends.size()) return counted;
  const uint64_t from = ends.empty() ? s.intro : ends.back();
  return sample < from ? counted : counted + (sample - from) / s.loop;
}

double length_seconds(uint64_t samples) {
  return static_cast<double>(samples) * kClocksPerSample / kMasterClockHz;
}

nlohmann::ordered_json length_json(const SongLength& s) {
  using Json = nlohmann::ordered_json;
  auto ms = [](uint64_t samples) {
    return Json(static_cast<uint64_t>(std::llround(length_seconds(samples) * 1000)));
  };
  const bool loops = s.kind == SongLength::Kind::kLoops;
  const bool known = s.kind != SongLength::Kind::kUnknown;
  Json j;
  j["kind"] = loops ? "loops" : known ? "ends" : "unknown";
  j["found_by"] = s.source == SongLength::Source::kDriver   ? Json("driver")
                  : s.source == SongLength::Source::kStream ? Json("stream")
                                                            : Json(nullptr);
  j["intro_ms"] = known ? ms(s.intro) : Json(nullptr);
  j["loop_ms"] = loops ? ms(s.loop) : Json(nullptr);
  return j;
}

std::string length_text(const SongLength& s) {
  char b[96];
  const char* from = s.source == SongLength::Source::kDriver ? "the driver" : "its writes";
  switch (s.kind) {
    case SongLength::Kind::kLoops:
      std::snprintf(b, sizeof b, "intro %.2f s, loop %.2f s (from %s)", length_seconds(s.intro),
                    length_seconds(s.loop), from);
      return b;
    case SongLength::Kind::kEnds:
      std::snprintf(b, sizeof b, "ends after %.2f s (from %s)", length_seconds(s.intro), from);
      return b;
    case SongLength::Kind::kUnknown:
      break;
  }
  return "loop not found";
}

SongLength find_song_length(const Machine& original, unsigned loops,
                            const std::atomic<bool>* stop) {
  const std::unique_ptr<Machine> copy = copy_machine(original);
  Machine& m = *copy;
  const uint64_t start = m.clock;
  StreamLoopFinder stream(start);
  struct Detach {
    Machine& m;
    ~Detach() { m.hardware.chip().set_watcher(nullptr); }
  } detach{m};
  m.hardware.chip().set_watcher(&stream);

  const DriverEntry* counter = resident_loop_counter(m);
  const size_t wanted = std::max(loops, 2u);
  const uint64_t horizon = sound::samples_for_seconds(kLoopSearchSeconds);
  const uint64_t slack = sound::samples_for_seconds(kCounterSlackSeconds);
  const uint64_t limit = sound::samples_for_seconds(kMaxRenderSeconds);
  const uint64_t step = counter ? kCounterStep : kStreamStep;

  SongLength s;
  uint8_t last = counter ? ask_counter(m, *counter) : 0;
  if (last == kSongEnded) return ended(0);
  uint64_t interrupts = m.guest_stats.interrupts;
  for (uint64_t done = 0; done < limit;) {
    if (stop != nullptr && stop->load()) return SongLength{};
    done += step;
    const uint64_t target = start + done * kClocksPerSample;
    if (m.clock < target) run_guest_time(m, target - m.clock);
    if (counter && (m.guest_stats.interrupts != interrupts || done % kAskAnyway == 0)) {
      interrupts = m.guest_stats.interrupts;
      const uint8_t now = ask_counter(m, *counter);
      if (now == kSongEnded) return ended(done);
      if (now != last) {
        last = now;
        s.loop_ends.push_back(done);
        if (s.loop_ends.size() >= wanted) return counted(s);
      }
    }
    // A loop the stream shows three times that a counting driver has not counted once is
    // one it does not count.
    const std::optional<StreamLoopFinder::Loop>& repeat = stream.found();
    if (s.loop_ends.empty()) {
      if (repeat) return from_stream(*repeat);
      if (done >= horizon) return SongLength{};
    } else if (done > s.loop_ends.back() + s.loop_ends.front() + slack) {
      break;
    }
  }
  return s.loop_ends.size() >= 2 ? counted(s) : SongLength{};
}

RenderPlan fixed_plan(uint64_t samples, uint64_t fade) {
  RenderPlan p;
  p.end = samples;
  p.fade = std::min(fade, samples);
  p.fade_start = samples - p.fade;
  return p;
}

RenderPlan song_plan(const SongLength& length, unsigned loops, uint64_t fade) {
  RenderPlan p;
  switch (length.kind) {
    case SongLength::Kind::kLoops:
      p.fade_start = loops_end(length, loops);
      p.fade = fade;
      p.end = p.fade_start + fade;
      return p;
    case SongLength::Kind::kEnds: {
      const uint64_t release = sound::samples_for_seconds(kMaxReleaseSeconds);
      p.until_silent = true;
      p.trim_silence = true;
      p.release_from = length.intro;
      p.end = length.intro + release;
      p.fade = sound::samples_for_seconds(kReleaseFadeSeconds);
      p.fade_start = p.end - p.fade;
      return p;
    }
    case SongLength::Kind::kUnknown:
      break;
  }
  p.fade_start = sound::samples_for_seconds(kUnknownLengthSeconds);
  p.fade = fade;
  p.end = p.fade_start + fade;
  p.trim_silence = true;
  p.note =
      "the song's loop was not found (its driver reports none and its writes do not "
      "repeat): rendering " +
      seconds_text(kUnknownLengthSeconds) + " s" +
      (fade != 0 ? " and a " + seconds_text(length_seconds(fade)) + " s fade" : "");
  return p;
}

RenderPlan plan_after(const RenderPlan& plan, uint64_t done) {
  RenderPlan p = plan;
  p.note.clear();
  p.end = plan.end > done ? plan.end - done : 0;
  if (plan.fade_start >= done) {
    p.fade_start = plan.fade_start - done;
  } else {
    p.fade_start = 0;
    p.fade = plan.fade > 0 ? p.end : 0;
  }
  p.release_from = plan.release_from > done ? plan.release_from - done : 0;
  return p;
}

}  // namespace tavik
