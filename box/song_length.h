// How long a song plays, found by running the machine's time forward as a render does,
// in a copy of the machine and without making samples: its loop from the driver where the
// driver's interface reports it (the catalogue's loop counter), else from the register
// stream repeating, else not known. A render's length follows from it: the intro and the
// loops asked for, then the fade; a song that ends stops after its last notes.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "machine/kernel/machine.h"

namespace tavik {

struct SongLength {
  enum class Kind { kLoops, kEnds, kUnknown };
  enum class Source { kDriver, kStream, kNone };
  Kind kind = Kind::kUnknown;
  Source source = Source::kNone;
  uint64_t intro = 0;  // samples: before the loop, or the whole song for one that ends
  uint64_t loop = 0;   // samples, for a song that loops
  // From a driver's counter: the sample at which each counted loop ended.
  std::vector<uint64_t> loop_ends;
};

// The sample at which `loops` loops of a looping song have played.
uint64_t loops_end(const SongLength& s, unsigned loops);
// The loops of a looping song that have played by `sample` (0 during the intro and the
// first loop).
uint64_t loops_played(const SongLength& s, uint64_t sample);

// How far a song is followed when neither the driver nor the stream shows its loop, and
// where such a render ends (before its fade).
inline constexpr double kUnknownLengthSeconds = 180;
// How far a song is run to find its loop: long enough to see a loop of two minutes three
// times.
inline constexpr double kLoopSearchSeconds = 360;

// A copy of `m`, to run without changing it.
std::unique_ptr<Machine> copy_machine(const Machine& m);

// Runs a copy of `m` (its song started) until the song's loop has been seen `loops` times
// (at least twice, so that the loop's length is known), the song ends, or the loop is not
// found in time. `m` is not changed. Throws as guest time does (GuestFault). With `stop`,
// it gives up once *stop is set (what it returns then is not the song's length).
SongLength find_song_length(const Machine& m, unsigned loops,
                            const std::atomic<bool>* stop = nullptr);

// Samples at the chip's rate in seconds.
double length_seconds(uint64_t samples);
// A song's length as `list --length` and `rip --json` give it: {"kind": "loops", "ends" or
// "unknown", "found_by": "driver", "stream" or null, "intro_ms", "loop_ms"}, the intro
// being the whole song for one that ends, and null where not known.
nlohmann::ordered_json length_json(const SongLength& s);
// The same as a line's text: "intro 12.3 s, loop 45.6 s (from the driver)", ...
std::string length_text(const SongLength& s);

// What a render does over time, in samples at the chip's rate.
struct RenderPlan {
  uint64_t end = 0;         // at most this many samples
  uint64_t fade_start = 0;  // the fade-out begins here ...
  uint64_t fade = 0;        // ... and lasts this long (0: none)
  // A song that ends: from `release_from` on, the render stops once its sound has died
  // away, and the digital silence at its end is dropped.
  bool until_silent = false;
  uint64_t release_from = 0;
  bool trim_silence = false;
  std::string note;  // a line for the user about the length chosen, or empty
};

// A fixed length, faded over its last `fade` samples (all of it when shorter).
RenderPlan fixed_plan(uint64_t samples, uint64_t fade);
// The plan that follows the song: `loops` loops then the fade; to the end and the release
// of the last notes; or, when the length is not known, the default length then the fade.
RenderPlan song_plan(const SongLength& length, unsigned loops, uint64_t fade);
// What is left of `plan` after its first `done` samples were rendered without it: the same
// plan from there on. A fade that should have begun already fades what is left.
RenderPlan plan_after(const RenderPlan& plan, uint64_t done);

}  // namespace tavik
