// Shaping the end of a render in the sample domain, whatever made the samples: a fade-out
// over a stretch of frames, and the trailing digital silence held back so that a render
// can end where its sound ends.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "sound/audio_sink.h"

namespace tavik::sound {

// Passes frames on to `next`, scaling those from frame `start` on so that the level falls
// linearly to nothing over `length` frames (and stays there). A length of 0 fades nothing.
class FadeOut final : public AudioSink {
 public:
  FadeOut(AudioSink& next, uint64_t start, uint64_t length)
      : next_(next), start_(start), length_(length) {}
  void write(std::span<const int16_t> frames) override;
  void finish() override { next_.finish(); }

 private:
  AudioSink& next_;
  uint64_t start_, length_;
  uint64_t at_ = 0;  // the index of the next frame
  std::vector<int16_t> scaled_;
};

// Passes frames on to `next`, holding back each run of digitally silent frames (both
// channels 0) until a sounding frame follows it; with `trim`, the run still held at the
// end is dropped. It also tells whether anything sounded at all.
class TrailingSilence final : public AudioSink {
 public:
  TrailingSilence(AudioSink& next, bool trim) : next_(next), trim_(trim) {}
  void write(std::span<const int16_t> frames) override;
  // Ends the stream: settle(), then `next` finishes.
  void finish() override;
  // Passes on or drops the silence still held, without finishing `next`, for a caller
  // that finishes the output itself.
  void settle();

  bool heard() const { return heard_; }
  // The silent frames at the end of what came in so far.
  uint64_t silent_run() const { return held_; }

 private:
  void release_held();
  AudioSink& next_;
  bool trim_;
  bool heard_ = false;
  uint64_t held_ = 0;
};

}  // namespace tavik::sound
