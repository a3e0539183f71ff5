/*
 * Implements one device interface over two quite different libraries, and tries them in a fixed
 * order. The PulseAudio class runs a threaded main loop: its callbacks only signal, and the
 * calling thread, holding the loop's lock, sleeps until a signal and then looks at the state
 * again. The ALSA class has no thread of its own, so a mutex orders its callers and its waits are
 * bounded by a timeout. In both, one thread can alternate writable() and write() while another
 * pauses, flushes or wakes. Constructors either leave a device ready for frames or throw
 * std::runtime_error, which is what makes the fallback work.
 */
#include "box/listen_device.h"

#include <alsa/asoundlib.h>
#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <utility>

namespace tavik {

namespace {

// Two channels of 16-bit samples.
constexpr size_t kBytesPerFrame = 4;
// What the device holds queued: short, so that a pause or a seek is heard at once, and
// long enough that a busy machine does not starve it between two writes.
constexpr std::chrono::milliseconds kQueue{60};
// In microseconds, as snd_pcm_set_params() takes it: 80 ms.
constexpr unsigned kAlsaLatencyUs = 80'000;

class PulseDevice final : public AudioDevice {
 public:
  explicit PulseDevice(uint32_t rate) {
    // A constructor that throws never gets its destructor run, so whatever open() had made by then
    // must be released here.
    try {
      open(rate);
    } catch (...) {
      close();
      throw;
    }
  }
  ~PulseDevice() override { close(); }

  // The timeout is not used: the call sleeps until there is room, a pause, a wake or a lost
  // stream. The wait gives up the loop's lock while it sleeps, so pause() and wake() can get in.
  size_t writable(std::chrono::milliseconds) override {
    Lock lock(loop_);
    for (;;) {
      // The flag stays set until a call consumes it, so a wake() that comes just before the wait
      // is not lost. It has to be tested on each turn, since a signal does not say what it was
      // for.
      if (paused_ || std::exchange(woken_, false)) return 0;
      check();
      const size_t bytes = pa_stream_writable_size(stream_);
      // The library returns the largest size_t for an error, which would otherwise pass for a huge
      // amount of room.
      if (bytes != static_cast<size_t>(-1) && bytes >= kBytesPerFrame)
        return bytes / kBytesPerFrame;
      // The server asks for more as it plays; pause() and a lost stream wake us too.
      pa_threaded_mainloop_wait(loop_);
    }
  }

  void write(std::span<const int16_t> frames) override {
    Lock lock(loop_);
    check();
    // The span counts samples, not frames, so its size times two is the length in bytes. With no
    // free callback given, the library copies the data, and the caller may reuse its buffer at
    // once.
    if (pa_stream_write(stream_, frames.data(), frames.size() * sizeof(int16_t), nullptr, 0,
                        PA_SEEK_RELATIVE) < 0)
      throw std::runtime_error(reason());
  }

  void pause(bool paused) override {
    Lock lock(loop_);
    paused_ = paused;
    done(pa_stream_cork(stream_, paused ? 1 : 0, nullptr, nullptr));
    // Corking alone would not end a wait in writable(); the signal makes it look at paused_ again.
    pa_threaded_mainloop_signal(loop_, 0);
  }

  void flush() override {
    Lock lock(loop_);
    done(pa_stream_flush(stream_, nullptr, nullptr));
  }

  void drain() override {
    Lock lock(loop_);
    check();
    // A stream shorter than the server's start threshold has not started yet.
    done(pa_stream_trigger(stream_, nullptr, nullptr));
    pa_operation* op = pa_stream_drain(stream_, &PulseDevice::signal_done, this);
    if (!op) return;
    // The stream's state is tested too: if the server goes away, the drain may never complete, and
    // signal_stream then ends the wait.
    while (pa_operation_get_state(op) == PA_OPERATION_RUNNING &&
           PA_STREAM_IS_GOOD(pa_stream_get_state(stream_)))
      pa_threaded_mainloop_wait(loop_);
    pa_operation_unref(op);
  }

  void wake() override {
    Lock lock(loop_);
    woken_ = true;
    pa_threaded_mainloop_signal(loop_, 0);
  }

  std::string name() const override { return "PulseAudio"; }

 private:
  // The main loop's lock, held for every call into the library.
  class Lock {
   public:
    // The callbacks must not use this: they run in the loop's thread, which already holds the
    // lock.
    explicit Lock(pa_threaded_mainloop* loop) : loop_(loop) { pa_threaded_mainloop_lock(loop_); }
    ~Lock() { pa_threaded_mainloop_unlock(loop_); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

   private:
    pa_threaded_mainloop* loop_;
  };

  // Wakes whoever waits on the loop. The callbacks carry no news themselves; the woken thread
  // reads the state again under the lock. They use the device through `self`, so close() stops the
  // loop's thread before the object is gone.
  static void signal_context(pa_context*, void* self) {
    pa_threaded_mainloop_signal(static_cast<PulseDevice*>(self)->loop_, 0);
  }
  static void signal_stream(pa_stream*, void* self) {
    pa_threaded_mainloop_signal(static_cast<PulseDevice*>(self)->loop_, 0);
  }
  static void signal_write(pa_stream*, size_t, void* self) {
    pa_threaded_mainloop_signal(static_cast<PulseDevice*>(self)->loop_, 0);
  }
  static void signal_done(pa_stream*, int, void* self) {
    pa_threaded_mainloop_signal(static_cast<PulseDevice*>(self)->loop_, 0);
  }
  // Gives up our reference to an operation nobody waits for; it still runs to its end. The library
  // returns null when it could not start one.
  static void done(pa_operation* op) {
    if (op) pa_operation_unref(op);
  }

  std::string reason() const { return pa_strerror(pa_context_errno(context_)); }

  // Needs the loop's lock, and a context and stream that open() has completed.
  void check() const {
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context_)) ||
        !PA_STREAM_IS_GOOD(pa_stream_get_state(stream_)))
      throw std::runtime_error("the sound server went away: " + reason());
  }

  void open(uint32_t rate) {
    loop_ = pa_threaded_mainloop_new();
    if (!loop_) throw std::runtime_error("out of memory");
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "tavikbox");
    if (!context_) throw std::runtime_error("out of memory");
    pa_context_set_state_callback(context_, &PulseDevice::signal_context, this);
    // Never starts a server of its own: without one, ALSA is the way.
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
      throw std::runtime_error(reason());
    // Up to here no other thread exists, so the calls above need no lock. From here on each one
    // does, and started_ tells close() so.
    if (pa_threaded_mainloop_start(loop_) < 0) throw std::runtime_error("cannot start its thread");
    started_ = true;
    // Declared inside open(), so a throw below releases the lock before the constructor's handler
    // calls close(), which takes it again.
    Lock lock(loop_);
    for (;;) {
      const pa_context_state_t s = pa_context_get_state(context_);
      if (s == PA_CONTEXT_READY) break;
      if (!PA_CONTEXT_IS_GOOD(s)) throw std::runtime_error(reason());
      pa_threaded_mainloop_wait(loop_);
    }
    const pa_sample_spec sample_format{.format = PA_SAMPLE_S16LE, .rate = rate, .channels = 2};
    stream_ = pa_stream_new(context_, "song", &sample_format, nullptr);
    if (!stream_) throw std::runtime_error(reason());
    pa_stream_set_state_callback(stream_, &PulseDevice::signal_stream, this);
    pa_stream_set_write_callback(stream_, &PulseDevice::signal_write, this);
    const uint32_t any = static_cast<uint32_t>(-1);
    // Only the target length is chosen; the largest uint32_t leaves a field to the server. At
    // 48000 Hz, 60 ms are 2880 frames, so tlength is 11520 bytes. PA_STREAM_ADJUST_LATENCY below
    // asks the server to fit its own device buffer into that time as well.
    const pa_buffer_attr attr{
        .maxlength = any,
        .tlength = static_cast<uint32_t>(pa_usec_to_bytes(
            static_cast<pa_usec_t>(std::chrono::microseconds(kQueue).count()), &sample_format)),
        .prebuf = any,
        .minreq = any,
        .fragsize = any};
    if (pa_stream_connect_playback(stream_, nullptr, &attr, PA_STREAM_ADJUST_LATENCY, nullptr,
                                   nullptr) < 0)
      throw std::runtime_error(reason());
    for (;;) {
      const pa_stream_state_t s = pa_stream_get_state(stream_);
      if (s == PA_STREAM_READY) break;
      if (!PA_STREAM_IS_GOOD(s)) throw std::runtime_error(reason());
      pa_threaded_mainloop_wait(loop_);
    }
  }

  // Takes apart whatever open() had built, however far it came, in reverse order: the stream needs
  // its context, and the context needs the loop.
  void close() {
    if (loop_ && started_) pa_threaded_mainloop_lock(loop_);
    if (stream_) {
      pa_stream_disconnect(stream_);
      pa_stream_unref(stream_);
      stream_ = nullptr;
    }
    if (context_) {
      pa_context_disconnect(context_);
      pa_context_unref(context_);
      context_ = nullptr;
    }
    if (loop_) {
      if (started_) {
        // The lock must be given up before the stop, which waits for the loop's thread; that
        // thread needs the lock to finish.
        pa_threaded_mainloop_unlock(loop_);
        pa_threaded_mainloop_stop(loop_);
      }
      pa_threaded_mainloop_free(loop_);
      loop_ = nullptr;
    }
  }

  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  pa_stream* stream_ = nullptr;
  // Whether the loop's thread runs, and so whether close() must lock and stop it.
  bool started_ = false;
  // Both are guarded by the loop's lock.
  bool paused_ = false, woken_ = false;
};

// ALSA says what went wrong in the error it returns; its own printing would add lines.
void quiet_alsa(const char*, int, const char*, int, const char*, ...) {}

class AlsaDevice final : public AudioDevice {
 public:
  explicit AlsaDevice(uint32_t rate) {
    snd_lib_error_set_handler(&quiet_alsa);
    if (const int e = snd_pcm_open(&pcm_, "default", SND_PCM_STREAM_PLAYBACK, 0); e < 0)
      throw std::runtime_error(std::string("default: ") + snd_strerror(e));
    // The 1 after the rate lets ALSA resample when the hardware cannot run at that rate. The
    // handle is closed by hand on failure, because the destructor will not run.
    if (const int e = snd_pcm_set_params(pcm_, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED,
                                         2, rate, 1, kAlsaLatencyUs);
        e < 0) {
      snd_pcm_close(pcm_);
      throw std::runtime_error(std::string("default: ") + snd_strerror(e));
    }
  }
  ~AlsaDevice() override { snd_pcm_close(pcm_); }

  size_t writable(std::chrono::milliseconds wait) override {
    // Held during the wait as well, so a pause() or flush() from another thread can be delayed by
    // up to `wait`.
    std::lock_guard lock(mutex_);
    if (paused_) return 0;
    snd_pcm_sframes_t n = available();
    if (n == 0) {
      // Its result can be ignored: available() reads the state anew and deals with an error. The
      // room may still be 0 after a timeout.
      snd_pcm_wait(pcm_, static_cast<int>(wait.count()));
      n = available();
    }
    return static_cast<size_t>(n);
  }

  void write(std::span<const int16_t> frames) override {
    std::lock_guard lock(mutex_);
    const snd_pcm_uframes_t count = frames.size() / 2;
    snd_pcm_sframes_t n = snd_pcm_writei(pcm_, frames.data(), count);
    // Recovers from an underrun, a suspend or an interrupted call, then tries the same frames once
    // more; a second failure is thrown.
    if (n < 0 && snd_pcm_recover(pcm_, static_cast<int>(n), 1) == 0)
      n = snd_pcm_writei(pcm_, frames.data(), count);
    if (n < 0) throw std::runtime_error(std::string("ALSA: ") + snd_strerror(static_cast<int>(n)));
  }

  void pause(bool paused) override {
    std::lock_guard lock(mutex_);
    paused_ = paused;
    if (paused) {
      // Not every device can hold its place; one that cannot drops its short queue.
      if (snd_pcm_pause(pcm_, 1) < 0) snd_pcm_drop(pcm_);
    } else if (snd_pcm_state(pcm_) == SND_PCM_STATE_PAUSED) {
      // The device held its queue, so it goes on from the same place. In the other case the queue
      // was dropped, and the stream must be prepared before it takes frames again.
      snd_pcm_pause(pcm_, 0);
    } else {
      snd_pcm_prepare(pcm_);
    }
  }

  void flush() override {
    std::lock_guard lock(mutex_);
    snd_pcm_drop(pcm_);
    // A dropped stream accepts no frames until it is prepared.
    snd_pcm_prepare(pcm_);
  }

  void drain() override {
    std::lock_guard lock(mutex_);
    snd_pcm_drain(pcm_);
  }

  // Its waits are short.
  void wake() override {}

  std::string name() const override { return "ALSA"; }

 private:
  snd_pcm_sframes_t available() {
    snd_pcm_sframes_t n = snd_pcm_avail_update(pcm_);
    if (n < 0) {
      // An underrun (a busy machine) or a suspend: start again.
      if (snd_pcm_recover(pcm_, static_cast<int>(n), 1) < 0)
        throw std::runtime_error(std::string("ALSA: ") + snd_strerror(static_cast<int>(n)));
      n = snd_pcm_avail_update(pcm_);
    }
    // An error that remains after the recovery counts as no room; cast to size_t in writable(), a
    // negative number would become an enormous one.
    return std::max<snd_pcm_sframes_t>(n, 0);
  }

  std::mutex mutex_;
  snd_pcm_t* pcm_ = nullptr;
  bool paused_ = false;
};

}  // namespace

// Keeps the sound server's reason while ALSA is tried, so that the final error can name both.
std::unique_ptr<AudioDevice> open_audio_device(uint32_t rate) {
  std::string server;
  try {
    return std::make_unique<PulseDevice>(rate);
  } catch (const std::runtime_error& e) {
    server = e.what();
  }
  try {
    return std::make_unique<AlsaDevice>(rate);
  } catch (const std::runtime_error& e) {
    throw NoAudioDevice("cannot play sound: no sound server (PipeWire or PulseAudio: " + server +
                        ") and no ALSA device (" + e.what() + ")");
  }
}

}  // namespace tavik
