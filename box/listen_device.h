// Where `listen` sends its samples in real time: the desktop's sound server (PipeWire or
// PulseAudio, through libpulse) or, where no server runs, ALSA's default device. A device
// takes 16-bit interleaved stereo frames at one rate and holds only a short queue, so that
// pausing, seeking and skipping are heard at once.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>

namespace tavik {

// No way to play sound, with one English line naming what is missing.
struct NoAudioDevice : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class AudioDevice {
 public:
  virtual ~AudioDevice() = default;
  // Waits up to `wait` for room; returns how many frames can be written now without
  // blocking (0 while paused). Throws std::runtime_error when the device is lost.
  virtual size_t writable(std::chrono::milliseconds wait) = 0;
  // Queues frames; at most what writable() last returned.
  virtual void write(std::span<const int16_t> frames) = 0;
  // Holds playback where it is, or goes on from there.
  virtual void pause(bool paused) = 0;
  // Drops what is queued and not yet heard.
  virtual void flush() = 0;
  // Waits until everything queued has been heard.
  virtual void drain() = 0;
  // Ends a wait in writable() now (which then returns 0), so that its thread can stop.
  virtual void wake() = 0;
  // "PulseAudio" or "ALSA", for the display.
  virtual std::string name() const = 0;
};

// The sound server when one answers, else ALSA's default device; throws NoAudioDevice.
std::unique_ptr<AudioDevice> open_audio_device(uint32_t rate);

}  // namespace tavik
