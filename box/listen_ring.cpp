/*
 * Passes interleaved stereo frames from a writer to a reader through a circular buffer, with one
 * mutex guarding the changing state. The writer sleeps on room_ while the ring is full, and the
 * reader can sleep on frames_ while it is empty. The count of frames taken gives the position
 * reached, which decides which queued mark's levels are current.
 */
#include "box/listen_ring.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace tavik {

FrameRing::FrameRing(size_t frames, uint32_t rate, uint32_t chip_rate)
    : buffer_(2 * frames), rate_(rate), chip_rate_(chip_rate) {}

bool FrameRing::push(std::span<const int16_t> frames) {
  const size_t capacity = buffer_.size() / 2;
  size_t left = frames.size() / 2;
  const int16_t* from = frames.data();
  std::unique_lock lock(mutex_);
  while (left > 0) {
    room_.wait(lock, [&] { return closed_ || count_ < capacity; });
    // Closing in mid-call drops only the frames not yet copied; earlier parts stay in the ring
    // until restart().
    if (closed_) return false;
    const size_t tail = (head_ + count_) % capacity;
    // A copy stops at the buffer's physical end, so a wrapped write takes two passes: with
    // capacity 10, head_ 6 and count_ 2, five frames go in as 2 at index 8, then 3 at index 0.
    const size_t n = std::min({left, capacity - count_, capacity - tail});
    std::memcpy(&buffer_[2 * tail], from, 2 * n * sizeof(int16_t));
    count_ += n;
    left -= n;
    from += 2 * n;
    frames_.notify_one();
  }
  return true;
}

void FrameRing::mark(const SongMark& mark) {
  std::lock_guard lock(mutex_);
  if (!closed_) marks_.push_back(mark);
}

void FrameRing::end() {
  std::lock_guard lock(mutex_);
  ended_ = true;
  frames_.notify_all();
}

size_t FrameRing::pop(std::span<int16_t> out) {
  const size_t capacity = buffer_.size() / 2;
  std::lock_guard lock(mutex_);
  size_t done = 0;
  while (done < out.size() / 2 && count_ > 0) {
    const size_t n = std::min({out.size() / 2 - done, count_, capacity - head_});
    std::memcpy(&out[2 * done], &buffer_[2 * head_], 2 * n * sizeof(int16_t));
    head_ = (head_ + n) % capacity;
    count_ -= n;
    done += n;
  }
  taken_ += done;
  catch_up();
  if (done > 0) room_.notify_one();
  return done;
}

bool FrameRing::wait_for_frames(int ms) {
  std::unique_lock lock(mutex_);
  frames_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return count_ > 0 || ended_; });
  return count_ > 0;
}

bool FrameRing::finished() const {
  std::lock_guard lock(mutex_);
  return ended_ && count_ == 0;
}

bool FrameRing::closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

void FrameRing::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  room_.notify_all();
}

void FrameRing::restart(uint64_t start) {
  std::lock_guard lock(mutex_);
  head_ = count_ = 0;
  closed_ = ended_ = false;
  start_ = start;
  taken_ = 0;
  marks_.clear();
  levels_ = {};
}

uint64_t FrameRing::reached() const {
  // Callers hold mutex_. Multiplying first keeps the precision: 500 frames at rate 1000 and chip
  // rate 3000 are 1500 chip samples.
  return start_ + taken_ * chip_rate_ / rate_;
}

void FrameRing::catch_up() {
  const uint64_t at = reached();
  // Only the front is looked at, so marks must be queued in ascending sample order.
  while (!marks_.empty() && marks_.front().sample <= at) {
    levels_ = marks_.front().levels;
    marks_.pop_front();
  }
}

FrameRing::Position FrameRing::position() {
  std::lock_guard lock(mutex_);
  catch_up();
  return Position{.sample = reached(), .levels = levels_};
}

}  // namespace tavik
