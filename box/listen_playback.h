// How `listen` plays one song at a time: a render thread runs a copy of the machine at the
// song's start forward into a ring about half a second ahead (from a seek's target, what
// lies before it is rendered at full speed and dropped), and an output thread hands the
// ring's frames to the device as it takes them, fading them out on request. The song's
// length, which its render follows, is found meanwhile in a thread of its own, so that
// the song is heard at once.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>

#include "box/listen_device.h"
#include "box/listen_ring.h"
#include "box/render_engine.h"

namespace tavik {

// What a song's render does over time, as `render` would do it, and the song's length
// where it was found (for the loop count).
struct SongPlan {
  RenderPlan plan;
  SongLength length;
};

// Finds the plan of the song in `image` (a serialized machine) for `choice`: at once for a
// fixed length, else in a thread of its own.
class SongPlanner {
 public:
  SongPlanner(const std::string& image, const RenderChoice& choice);
  // Stops the search and waits for its thread.
  ~SongPlanner();
  SongPlanner(const SongPlanner&) = delete;
  SongPlanner& operator=(const SongPlanner&) = delete;

  // The plan once found, waiting for it up to `wait`; a failure of the search is thrown
  // here.
  std::optional<SongPlan> plan(std::chrono::milliseconds wait = {}) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable found_;
  std::optional<SongPlan> plan_;
  std::exception_ptr failure_;
  std::atomic<bool> stop_{false};
  std::thread search_;
};

class Playback {
 public:
  // Frames go to `device` at `rate`; the songs' rhythm sounds come from the ROM named
  // `rom` (empty: the user's usual one); the chip makes its samples by `chip`'s rules.
  Playback(AudioDevice& device, uint32_t rate, std::string rom, sound::ChipMode chip);
  ~Playback();
  Playback(const Playback&) = delete;
  Playback& operator=(const Playback&) = delete;

  // Starts the song in `image` (a serialized machine), rendered as `planner` plans it, at
  // chip sample `from`; with `cut`, what the device still holds of the song before is
  // dropped (a key), else heard (the song before ended).
  void start(const std::string& image, std::shared_ptr<const SongPlanner> planner, uint64_t from,
             bool cut);
  // Ends the render thread (its frames stop at once); a failure of the render, or of the
  // device, is thrown here.
  void stop_render();
  // Ends the output thread; with `drain`, after what was queued has been heard.
  void stop_output(bool drain = false);

  void pause(bool paused);
  bool paused() const { return paused_; }
  // Fades out from what is heard now; the song ends when the fade does.
  void fade();
  bool fading() const { return fade_from_.has_value(); }

  // The song was heard to its end, or faded out.
  bool done() const { return done_; }
  bool rhythm_without_rom() const { return rhythm_without_rom_; }
  FrameRing::Position position() { return ring_.position(); }

 private:
  void join_render();
  void render(uint64_t from);
  // Waits while paused, or after the song's end until the next one starts; false to quit.
  bool wait_to_play();
  void pump();
  void fade_out(std::span<int16_t> frames);

  AudioDevice& device_;
  uint32_t rate_;
  std::string rom_;
  sound::ChipMode chip_;
  std::shared_ptr<const SongPlanner> planner_;
  FrameRing ring_;
  std::string image_;
  std::thread render_, pump_;
  std::exception_ptr failure_;
  std::atomic<bool> rhythm_without_rom_{false};

  std::mutex state_mutex_;  // guards quit_ and paused_ for the waits
  std::condition_variable state_changed_;
  bool quit_ = false;
  std::atomic<bool> paused_{false};
  std::atomic<bool> done_{false}, lost_{false};
  std::string lost_reason_;  // written before lost_ is set

  // Held while frames go from the ring to the device, so that a restart drops them all.
  std::mutex output_mutex_;
  uint64_t played_ = 0;  // frames handed to the device since the start
  std::optional<uint64_t> fade_from_;
};

}  // namespace tavik
