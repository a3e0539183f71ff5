// The sound board's YM2608 as the machine keeps it: the synthesiser with its whole state,
// fed with the board's register writes at their machine times.
//
// Its time runs only while a render listens. Outside a render no samples are made and a
// write takes effect at the chip's next sample at once, so the first render starts from
// what the writes set up. A render ties the chip's samples to machine time (each sample
// 144 clocks after the one before) and makes every sample up to each write before the
// write, so the chip answers the bus as of the write's time. Writes that a handler makes
// after a render's last sample wait, with their samples, and so does the tie: the next
// render goes on from that sample as if it had never stopped. A write outside a render
// ends the tie (the waiting writes then take effect at once). The 86 board's PCM DAC comes
// the same way: its values at their machine times during a render, at once outside one.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "machine/devices/pc98_bus.h"
#include "machine/devices/pcm86.h"
#include "sound/audio_sink.h"
#include "sound/opna.h"
#include "sound/register_log.h"

namespace tavik {

class OpnaChip final : public OpnaChipPort, public PcmDacSink {
 public:
  // Hears a render's writes, stamped with their sample from the render's first.
  class Listener {
   public:
    virtual ~Listener() = default;
    virtual void chip_write(const sound::RegisterWrite& w) = 0;
  };

  // Hears every register write with its machine time, in a render or not: the length of a
  // song is found by watching them. Not part of the chip's state.
  class Watcher {
   public:
    virtual ~Watcher() = default;
    virtual void opna_write(uint64_t now, uint8_t port, uint8_t reg, uint8_t value) = 0;
  };
  // `watcher` may be null (none).
  void set_watcher(Watcher* watcher) { watcher_ = watcher; }

  void opna_write(uint64_t now, uint8_t port, uint8_t reg, uint8_t value) override;
  uint8_t adpcm_memory_read() override { return chip_.read_adpcm_memory(); }
  bool adpcm_memory_at_end() const override { return chip_.adpcm_memory().at_end(); }
  void pcm_output(uint64_t now, int16_t left, int16_t right) override;
  void pcm_attenuation(uint64_t now, uint8_t attenuation) override;

  // Starts a render of `total` samples into `sink`: from where the last render stopped
  // while the tie holds, else from machine time `now`. `listener` may be null.
  void begin_render(uint64_t now, uint64_t total, sound::AudioSink& sink, Listener* listener);
  // The machine time of the render's sample `n`.
  uint64_t render_time(uint64_t n) const;
  // Makes the render's samples up to `n` in all (at most its total).
  void render_to(uint64_t n);
  // The render's samples are all made; the sink is let go (not finished).
  void end_render();
  // A render that failed: the samples not yet given to the sink are dropped, nothing more is
  // written to it, and the sink is let go. Does nothing when no render is under way.
  void abandon_render();
  // Writes waiting for the next render (made after the last one's end).
  size_t waiting_writes() const { return waiting_.size(); }

  sound::Opna& synth() { return chip_; }
  const sound::Opna& synth() const { return chip_; }

  // The whole state, for the saved machine. restore() throws std::invalid_argument for
  // bytes that save() cannot have written, leaving the chip as it was.
  std::vector<uint8_t> save() const;
  void restore(std::span<const uint8_t> bytes);

 private:
  struct Tie {
    uint64_t sample;  // a sample of the chip ...
    uint64_t time;    // ... and its machine time
  };
  struct Render {
    sound::AudioSink* sink;
    Listener* listener;
    uint64_t first, end;  // the chip's samples: the render's first and one past its last
  };

  uint64_t sample_at(uint64_t now) const;
  // The chip's master clock (from its sample 0) of machine time `now`, for the PCM DAC.
  uint64_t pcm_clock(uint64_t now) const;
  void apply(const sound::RegisterWrite& w);
  // Makes the samples up to `sample`, applying the waiting writes stamped up to it.
  void make_to(uint64_t sample);
  void generate_to(uint64_t sample);
  void flush();

  sound::Opna chip_;
  std::optional<Tie> tie_;
  std::vector<sound::RegisterWrite> waiting_;  // stamped with the chip's own samples
  std::optional<Render> render_;
  std::vector<int16_t> buffer_;  // samples made and not yet given to the sink
  Watcher* watcher_ = nullptr;
};

}  // namespace tavik
