// The samples rendered ahead of what is heard: the render thread writes a song's frames
// (and, every block, the song's position with the channels' levels) into a ring about half
// a second long and waits while it is full; the output thread takes them out for the
// device. Closing the ring makes a waiting writer give up at once (a seek, a skip, a quit).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "sound/opna.h"

namespace tavik {

// Where the song was when a block was made: its chip sample and the channels' levels then.
struct SongMark {
  uint64_t sample = 0;
  sound::ChannelLevels levels;
};

class FrameRing {
 public:
  // `frames` of room; `rate` is the rate of the frames, `chip_rate` that of the marks.
  FrameRing(size_t frames, uint32_t rate, uint32_t chip_rate);

  // The writer's side. push() waits for room; false once the ring is closed (the frames
  // are dropped).
  bool push(std::span<const int16_t> frames);
  void mark(const SongMark& mark);
  // The song has no more frames.
  void end();

  // The reader's side: up to out.size() / 2 frames, without waiting.
  size_t pop(std::span<int16_t> out);
  // Waits up to `ms` for a frame, or the end; true when there is one.
  bool wait_for_frames(int ms);
  // True when the song ended and every frame was taken.
  bool finished() const;

  // Stops the writer: push() returns false from now on, and a waiting one wakes.
  void close();
  bool closed() const;
  // Empty and open again for a song (re)started at chip sample `start`.
  void restart(uint64_t start);

  // What the reader has reached: the song's position in chip samples, and the levels of
  // the last mark at or before it.
  struct Position {
    uint64_t sample = 0;
    sound::ChannelLevels levels;
  };
  Position position();

 private:
  uint64_t reached() const;
  // Takes the marks the reader has passed (under the lock).
  void catch_up();

  mutable std::mutex mutex_;
  std::condition_variable room_, frames_;
  std::vector<int16_t> buffer_;  // interleaved, 2 per frame
  size_t head_ = 0, count_ = 0;  // in frames
  bool closed_ = false, ended_ = false;
  uint32_t rate_, chip_rate_;
  uint64_t start_ = 0, taken_ = 0;  // the start's chip sample; frames taken since
  std::deque<SongMark> marks_;
  sound::ChannelLevels levels_;
};

}  // namespace tavik
