// The synthesiser's speed as a multiple of real time on one core: alone on a busy
// register stream (six FM channels with all four operators, three SSG tones with noise and
// an envelope, rhythm) and on silence; then driver and chip together: the tests'
// timer-driven driver (TPMD.COM, with TVOICE.COM's voice) resident in the machine with its
// own devices, through `tavikbox render`'s own loop (and there also TBUSY.COM, which walks
// a nine-channel song and writes about fifty registers on every tick, as a real driver
// does), and through the same loop written out
// here with a choice of block, once as the driver plays and once with the busy stream
// merged into its writes so that the chip is as loaded as in the first case; and the FM
// and SSG units of both modes, the reference's and the chip's own, alone on the busy
// stream (with all six FM channels on and the LFO running, which only the chip's units
// act on). Each figure is the median of several repetitions.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <initializer_list>
#include <ostream>
#include <random>
#include <streambuf>
#include <string>
#include <vector>

#include "box/chip_recorder.h"
#include "box/render_engine.h"
#include "machine/kernel/genuine_program.h"
#include "machine/kernel/guest.h"
#include "machine/kernel/machine.h"
#include "sound/chip_fm.h"
#include "sound/chip_ssg.h"
#include "sound/fm.h"
#include "sound/log_player.h"
#include "sound/opna.h"
#include "sound/ssg.h"
#include "tests/unit/sound_streams.h"
#include "world/world.h"

namespace {

using namespace tavik;

constexpr uint64_t kSecond = test::kSamplesPerSecond;
constexpr int kRepetitions = 7;

struct Null : sound::AudioSink {
  void write(std::span<const int16_t>) override {}
  void finish() override {}
};

void report(benchmark::State& state, uint64_t samples) {
  state.counters["x real time"] =
      benchmark::Counter(static_cast<double>(samples) / 55466.67, benchmark::Counter::kIsRate);
}

void BM_OpnaBusySecond(benchmark::State& state) {
  const std::vector<sound::RegisterWrite> writes = test::busy_second();
  const std::vector<uint8_t> rom = test::random_rhythm_rom();
  Null sink;
  uint64_t samples = 0;
  for (auto _ : state) {
    sound::Opna chip;
    chip.load_rhythm_rom(rom);
    sound::play_log(chip, writes, kSecond, sink);
    samples += kSecond;
  }
  report(state, samples);
}
BENCHMARK(BM_OpnaBusySecond)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(kRepetitions)
    ->ReportAggregatesOnly(true);

// The whole chip in each mode on the busy stream, with 29h's six channels on (which only
// the hardware mode heeds; without it FM4-6 would be silent there).
void BM_OpnaModesBusySecond(benchmark::State& state) {
  const auto mode = static_cast<sound::ChipMode>(state.range(0));
  state.SetLabel(mode == sound::ChipMode::kHardware ? "hardware" : "reference");
  std::vector<sound::RegisterWrite> writes = {{0, 0, 0x29, 0x80}};
  for (const sound::RegisterWrite& w : test::busy_second()) writes.push_back(w);
  const std::vector<uint8_t> rom = test::random_rhythm_rom();
  Null sink;
  uint64_t samples = 0;
  for (auto _ : state) {
    sound::Opna chip(mode);
    chip.load_rhythm_rom(rom);
    sound::play_log(chip, writes, kSecond, sink);
    samples += kSecond;
  }
  report(state, samples);
}
BENCHMARK(BM_OpnaModesBusySecond)
    ->Arg(static_cast<int>(sound::ChipMode::kReference))
    ->Arg(static_cast<int>(sound::ChipMode::kHardware))
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(kRepetitions)
    ->ReportAggregatesOnly(true);

void BM_OpnaSilence(benchmark::State& state) {
  Null sink;
  uint64_t samples = 0;
  for (auto _ : state) {
    sound::Opna chip;
    sound::play_log(chip, {}, kSecond, sink);
    samples += kSecond;
  }
  report(state, samples);
}
BENCHMARK(BM_OpnaSilence)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(kRepetitions)
    ->ReportAggregatesOnly(true);

// One unit of a mode on the busy stream: its writes applied at their samples, the
// samples between them rendered in one call.
template <typename Unit, typename Write, typename Render>
void unit_busy_second(benchmark::State& state, Write write, Render render) {
  std::vector<sound::RegisterWrite> writes = {{0, 0, 0x29, 0x80}, {0, 0, 0x22, 0x0B}};
  for (const sound::RegisterWrite& w : test::busy_second()) writes.push_back(w);
  for (unsigned ch = 0; ch < 6; ++ch)
    writes.push_back({0, static_cast<uint8_t>(ch / 3), static_cast<uint8_t>(0xB4 + ch % 3), 0xF7});
  std::stable_sort(writes.begin(), writes.end(),
                   [](const auto& a, const auto& b) { return a.sample < b.sample; });
  std::vector<int> l(kSecond), r(kSecond);
  uint64_t samples = 0;
  for (auto _ : state) {
    Unit unit;
    uint64_t done = 0;
    for (size_t i = 0; i <= writes.size(); ++i) {
      const uint64_t until = i < writes.size() ? std::min(writes[i].sample, kSecond) : kSecond;
      if (until > done) render(unit, l.data() + done, r.data() + done, until - done, done);
      done = std::max(done, until);
      if (i < writes.size()) write(unit, writes[i]);
    }
    benchmark::DoNotOptimize(l.data());
    samples += kSecond;
  }
  report(state, samples);
}

unsigned address(const sound::RegisterWrite& w) {
  return unsigned{w.port} << 8 | w.reg;
}
bool is_fm(unsigned a) {
  return a >= 0x22 && a != 0x100 && (a < 0x100 || a > 0x110);
}

void BM_ReferenceFmBusySecond(benchmark::State& state) {
  unit_busy_second<sound::Fm>(
      state,
      [](sound::Fm& fm, const sound::RegisterWrite& w) {
        if (is_fm(address(w))) fm.write(address(w), w.value);
      },
      [](sound::Fm& fm, int* l, int* r, size_t n, uint64_t at) {
        fm.render(l, r, n, static_cast<unsigned>(at % 3));
      });
}
BENCHMARK(BM_ReferenceFmBusySecond)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(kRepetitions)
    ->ReportAggregatesOnly(true);

void BM_ChipFmBusySecond(benchmark::State& state) {
  unit_busy_second<sound::ChipFm>(
      state,
      [](sound::ChipFm& fm, const sound::RegisterWrite& w) {
        if (is_fm(address(w))) fm.write(address(w), w.value);
      },
      [](sound::ChipFm& fm, int* l, int* r, size_t n, uint64_t) { fm.render(l, r, n); });
}
BENCHMARK(BM_ChipFmBusySecond)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(kRepetitions)
    ->ReportAggregatesOnly(true);

void BM_ReferenceSsgBusySecond(benchmark::State& state) {
  unit_busy_second<sound::Ssg>(
      state,
      [](sound::Ssg& ssg, const sound::RegisterWrite& w) {
        if (address(w) < 0x10) ssg.write(address(w), w.value);
      },
      [](sound::Ssg& ssg, int* l, int*, size_t n, uint64_t) { ssg.render(l, n); });
}
BENCHMARK(BM_ReferenceSsgBusySecond)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(kRepetitions)
    ->ReportAggregatesOnly(true);

void BM_ChipSsgBusySecond(benchmark::State& state) {
  unit_busy_second<sound::ChipSsg>(
      state,
      [](sound::ChipSsg& ssg, const sound::RegisterWrite& w) {
        if (address(w) < 0x10) ssg.write(address(w), w.value);
      },
      [](sound::ChipSsg& ssg, int* l, int*, size_t n, uint64_t) { ssg.render(l, n); });
}
BENCHMARK(BM_ChipSsgBusySecond)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(kRepetitions)
    ->ReportAggregatesOnly(true);

// Counts the driver's writes to the chip and merges a register stream's writes (repeated
// every second from `start`) in by machine time, each written to the chip before the
// driver's first write after it.
class MergedWrites final : public OpnaChip::Watcher {
 public:
  MergedWrites(OpnaChip& chip, const std::vector<sound::RegisterWrite>& extra, uint64_t start)
      : chip_(chip), extra_(extra), start_(start) {}
  void opna_write(uint64_t now, uint8_t, uint8_t, uint8_t) override {
    if (merging_) return;  // one of the stream's own
    catch_up(now);
    ++driver_writes;
  }
  uint64_t driver_writes = 0;  // what the driver wrote, without the merged stream
  void catch_up(uint64_t now) {
    merging_ = true;
    while (!extra_.empty()) {
      const sound::RegisterWrite& w = extra_[next_];
      const uint64_t at = start_ + (round_ * kSecond + w.sample) * kClocksPerSample;
      if (at > now) break;
      chip_.opna_write(at, w.port, w.reg, w.value);
      if (++next_ == extra_.size()) {
        next_ = 0;
        ++round_;
      }
    }
    merging_ = false;
  }

 private:
  OpnaChip& chip_;
  const std::vector<sound::RegisterWrite>& extra_;
  uint64_t start_;
  size_t next_ = 0;
  uint64_t round_ = 0;
  bool merging_ = false;
};

// TPMD.COM's song: random bytes, each pair of them a note.
std::vector<uint8_t> random_song() {
  std::vector<uint8_t> song(4096);
  std::mt19937 rng(60);
  for (uint8_t& b : song) b = static_cast<uint8_t>(rng());
  return song;
}

// TBUSY.COM's song (its layout is in bench/busy_driver.asm): nine channels of short notes
// with rests, level changes, vibrato and a falling envelope, as a busy game song has.
std::vector<uint8_t> busy_song() {
  enum : uint8_t { kRest = 0x80, kLevel = 0xF0, kDetune, kVibrato, kRate, kLoop = 0xFF };
  constexpr int kChannels = 9, kNotes = 120;
  constexpr uint8_t kLengths[] = {3, 3, 6, 6, 6, 12, 24};
  std::mt19937 rng(61);
  auto pick = [&rng](int lo, int hi) {
    return static_cast<uint8_t>(std::uniform_int_distribution<int>(lo, hi)(rng));
  };
  std::vector<uint8_t> song(2 * kChannels);
  for (int c = 0; c < kChannels; ++c) {
    const size_t at = song.size();
    song[2 * c] = static_cast<uint8_t>(at);
    song[2 * c + 1] = static_cast<uint8_t>(at >> 8);
    song.insert(song.end(), {kLevel, pick(80, 127), kVibrato, pick(2, 12), pick(4, 20), kRate,
                             pick(0, 3), kDetune, pick(0, 4)});
    const int low_octave = c < 6 ? 2 : 3;
    for (int n = 0; n < kNotes; ++n) {
      if (pick(0, 15) == 0) song.insert(song.end(), {kLevel, pick(70, 127)});
      const uint8_t length = kLengths[pick(0, std::size(kLengths) - 1)];
      if (pick(0, 9) == 0) {
        song.insert(song.end(), {kRest, length});
      } else {
        song.insert(song.end(),
                    {static_cast<uint8_t>(pick(low_octave, 5) * 12 + pick(0, 11)), length});
      }
    }
    song.push_back(kLoop);
  }
  return song;
}

// The machine with the loaders run and the driver resident and playing its song.
struct PlayingMachine {
  Machine m{world_routine_kinds()};
  PlayingMachine(std::initializer_list<const char*> programs, const std::vector<uint8_t>& song) {
    const std::string dir = TAVIK_BENCH_DRIVER_DIR;
    for (const char* program : programs) run_genuine_program(m, dir + "/" + program, {program});
    Regs buffer;
    buffer.ax = 0x0600;  // INT 60h AH=06h: DS:DX is the song buffer
    m.interrupt(0x60, buffer);
    m.mem.write_block_untracked(FarPtr(buffer.ds, buffer.dx), song);
    Regs start;  // AH=00h: it starts playing and programs timer B
    m.interrupt(0x60, start);
  }
};

PlayingMachine tpmd_playing() {
  return PlayingMachine({"TVOICE.COM", "TPMD.COM"}, random_song());
}

// One second of machine time per iteration, rendered as `tavikbox render` does it: machine
// time run forward and turned into samples a block at a time (the argument, in samples:
// render's block of 8192, and 1024, where the processor's set-up for each run of machine
// time shows).
void driver_and_chip(benchmark::State& state, PlayingMachine& pm,
                     const std::vector<sound::RegisterWrite>& extra) {
  Machine& m = pm.m;
  const std::vector<uint8_t> rom = test::random_rhythm_rom();
  const auto block = static_cast<uint64_t>(state.range(0));
  Null sink;
  uint64_t samples = 0, driver_writes = 0;
  OpnaChip& chip = m.hardware.chip();
  chip.synth().load_rhythm_rom(rom);
  for (auto _ : state) {
    chip.begin_render(m.clock, kSecond, sink, nullptr);
    MergedWrites merged(chip, extra, chip.render_time(0));
    chip.set_watcher(&merged);
    for (uint64_t done = 0; done < kSecond;) {
      done = std::min(kSecond, done + block);
      const uint64_t target = chip.render_time(done);
      if (m.clock < target) run_guest_time(m, target - m.clock);
      merged.catch_up(target - 1);
      chip.render_to(done);
    }
    chip.set_watcher(nullptr);
    chip.end_render();
    samples += kSecond;
    driver_writes += merged.driver_writes;
  }
  report(state, samples);
  state.counters["driver writes per second"] =
      static_cast<double>(driver_writes) / static_cast<double>(state.iterations());
}

// Discards what it is given.
struct NullBuffer : std::streambuf {
  int overflow(int c) override { return c; }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

// `tavikbox render`'s own loop, one second of WAV to a stream that discards it, with the
// chip in the mode of the argument.
void render(benchmark::State& state, PlayingMachine& pm) {
  const auto mode = static_cast<sound::ChipMode>(state.range(0));
  state.SetLabel(mode == sound::ChipMode::kHardware ? "hardware" : "reference");
  const std::vector<uint8_t> rom = test::random_rhythm_rom();
  NullBuffer discard;
  std::ostream err(&discard);
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  uint64_t samples = 0;
  for (auto _ : state) {
    pm.m.hardware.chip().synth().load_rhythm_rom(rom);
    sound::AudioOutput output(null, false, sound::AudioFormat::kWav, sound::kOpnaNominalRate, {},
                              kSecond);
    render_machine(pm.m, RenderJob{.plan = fixed_plan(kSecond, 0), .chip = mode}, output, err);
    samples += kSecond;
  }
  ::close(null);
  report(state, samples);
}

void BM_Render(benchmark::State& state) {
  PlayingMachine pm = tpmd_playing();
  render(state, pm);
}
BENCHMARK(BM_Render)
    ->Arg(static_cast<int>(sound::ChipMode::kReference))
    ->Arg(static_cast<int>(sound::ChipMode::kHardware))
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(kRepetitions)
    ->ReportAggregatesOnly(true);

// The same with a driver that does a real driver's work on every tick.
void BM_RenderBusyDriver(benchmark::State& state) {
  PlayingMachine pm({"TBUSY.COM"}, busy_song());
  render(state, pm);
}
BENCHMARK(BM_RenderBusyDriver)
    ->Arg(static_cast<int>(sound::ChipMode::kReference))
    ->Arg(static_cast<int>(sound::ChipMode::kHardware))
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(kRepetitions)
    ->ReportAggregatesOnly(true);

void BM_DriverAndChip(benchmark::State& state) {
  PlayingMachine pm = tpmd_playing();
  driver_and_chip(state, pm, {});
}
BENCHMARK(BM_DriverAndChip)
    ->Arg(1024)
    ->Arg(8192)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(kRepetitions)
    ->ReportAggregatesOnly(true);

void BM_BusyDriverAndChip(benchmark::State& state) {
  PlayingMachine pm({"TBUSY.COM"}, busy_song());
  driver_and_chip(state, pm, {});
}
BENCHMARK(BM_BusyDriverAndChip)
    ->Arg(8192)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(kRepetitions)
    ->ReportAggregatesOnly(true);

void BM_DriverAndBusyChip(benchmark::State& state) {
  PlayingMachine pm = tpmd_playing();
  driver_and_chip(state, pm, test::busy_second());
}
BENCHMARK(BM_DriverAndBusyChip)
    ->Arg(1024)
    ->Arg(8192)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(kRepetitions)
    ->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
