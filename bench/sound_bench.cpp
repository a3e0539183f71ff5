// The synthesiser's speed as a multiple of real time on one core: alone on a busy
// register stream (six FM channels with all four operators, three SSG tones with noise and
// an envelope, rhythm) and on silence; then driver and chip together: the tests'
// timer-driven driver (TPMD.COM, with TVOICE.COM's voice) resident in the machine with its
// own devices, through `tavikbox render`'s own loop, and through the same loop written out
// here with a choice of block, once as the driver plays and once with the busy stream
// merged into its writes so that the chip is as loaded as in the first case; and the FM
// and SSG units of both modes, the reference's and the chip's own, alone on the busy
// stream (with all six FM channels on and the LFO running, which only the chip's units
// act on). Each figure is the median of several repetitions.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <ostream>
#include <random>
#include <streambuf>
#include <string>
#include <vector>

#include "box/chip_recorder.h"
#include "box/render_engine.h"
#include "hosts/world.h"
#include "machine/genuine_program.h"
#include "machine/guest.h"
#include "machine/machine.h"
#include "sound/chip_fm.h"
#include "sound/chip_ssg.h"
#include "sound/fm.h"
#include "sound/log_player.h"
#include "sound/opna.h"
#include "sound/ssg.h"
#include "tests/unit/sound_streams.h"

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

// Passes the board's writes to the recorder, with a register stream's writes (repeated
// every second from `start`) merged in by machine time.
class MergedWrites final : public OpnaWriteSink {
 public:
  MergedWrites(ChipRecorder& recorder, const std::vector<sound::RegisterWrite>& extra,
               uint64_t start)
      : recorder_(recorder), extra_(extra), start_(start) {}
  void opna_write(uint64_t now, uint8_t port, uint8_t reg, uint8_t value) override {
    catch_up(now);
    recorder_.opna_write(now, port, reg, value);
  }
  void catch_up(uint64_t now) {
    while (!extra_.empty()) {
      const sound::RegisterWrite& w = extra_[next_];
      const uint64_t at = start_ + (round_ * kSecond + w.sample) * kClocksPerSample;
      if (at > now) return;
      recorder_.opna_write(at, w.port, w.reg, w.value);
      if (++next_ == extra_.size()) {
        next_ = 0;
        ++round_;
      }
    }
  }

 private:
  ChipRecorder& recorder_;
  const std::vector<sound::RegisterWrite>& extra_;
  uint64_t start_;
  size_t next_ = 0;
  uint64_t round_ = 0;
};

// The machine with the voice loader run and the driver resident and playing a song of
// random notes.
struct PlayingMachine {
  Machine m{world_routine_kinds()};
  PlayingMachine() {
    const std::string dir = TAVIK_BENCH_DRIVER_DIR;
    run_genuine_program(m, dir + "/TVOICE.COM", {"TVOICE.COM"});
    run_genuine_program(m, dir + "/TPMD.COM", {"TPMD.COM"});
    Regs buffer;
    buffer.ax = 0x0600;  // INT 60h AH=06h: DS:DX is the song buffer
    m.interrupt(0x60, buffer);
    std::vector<uint8_t> song(4096);
    std::mt19937 rng(60);
    for (uint8_t& b : song) b = static_cast<uint8_t>(rng());
    m.mem.write_block_untracked(FarPtr(buffer.ds, buffer.dx), song);
    Regs start;  // AH=00h: it starts playing and programs timer B
    m.interrupt(0x60, start);
  }
};

// One second of machine time per iteration, rendered as `tavikbox render` does it: machine
// time run forward and turned into samples a block at a time (the argument, in samples:
// render's block of 8192, and 1024, where the processor's set-up for each run of machine
// time shows).
void driver_and_chip(benchmark::State& state, const std::vector<sound::RegisterWrite>& extra) {
  PlayingMachine pm;
  Machine& m = pm.m;
  const std::vector<uint8_t> rom = test::random_rhythm_rom();
  const auto block = static_cast<uint64_t>(state.range(0));
  Null sink;
  uint64_t samples = 0;
  for (auto _ : state) {
    sound::Opna chip;
    chip.load_rhythm_rom(rom);
    const uint64_t start = m.clock;
    ChipRecorder recorder(chip, start, nullptr);
    recorder.restore(m.hardware.board().state().regs, m.hardware.board().adpcm_ram());
    MergedWrites merged(recorder, extra, start);
    m.hardware.set_opna_sink(&merged);
    for (uint64_t done = 0; done < kSecond;) {
      done = std::min(kSecond, done + block);
      const uint64_t target = start + done * kClocksPerSample;
      if (m.clock < target) run_guest_time(m, target - m.clock);
      merged.catch_up(target - 1);
      recorder.generate_to(done, sink);
    }
    m.hardware.set_opna_sink(nullptr);
    samples += kSecond;
  }
  report(state, samples);
}

// Discards what it is given.
struct NullBuffer : std::streambuf {
  int overflow(int c) override { return c; }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

// `tavikbox render`'s own loop, one second of WAV to a stream that discards it.
void BM_Render(benchmark::State& state) {
  PlayingMachine pm;
  const std::vector<uint8_t> rom = test::random_rhythm_rom();
  NullBuffer discard;
  std::ostream out(&discard), err(&discard);
  uint64_t samples = 0;
  for (auto _ : state) {
    sound::Opna chip;
    chip.load_rhythm_rom(rom);
    sound::AudioOutput output("-", out, sound::AudioFormat::kWav, sound::kOpnaNominalRate);
    render_machine(pm.m, chip, RenderJob{.samples = kSecond}, output, err);
    samples += kSecond;
  }
  report(state, samples);
}
BENCHMARK(BM_Render)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(kRepetitions)
    ->ReportAggregatesOnly(true);

void BM_DriverAndChip(benchmark::State& state) {
  driver_and_chip(state, {});
}
BENCHMARK(BM_DriverAndChip)
    ->Arg(1024)
    ->Arg(8192)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(kRepetitions)
    ->ReportAggregatesOnly(true);

void BM_DriverAndBusyChip(benchmark::State& state) {
  driver_and_chip(state, test::busy_second());
}
BENCHMARK(BM_DriverAndBusyChip)
    ->Arg(1024)
    ->Arg(8192)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(kRepetitions)
    ->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
