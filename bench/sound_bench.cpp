// The synthesiser alone: samples per second for a busy register stream (six FM channels
// playing notes with every algorithm, three SSG tones with noise and an envelope, and the
// rhythm unit), each figure also given as a multiple of real time on one core.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "sound/log_player.h"
#include "sound/opna.h"

namespace {

using namespace tavik;

// About one second of music: a note on each FM channel every 1/8 s, SSG and rhythm hits.
std::vector<sound::RegisterWrite> busy_second() {
  std::vector<sound::RegisterWrite> w;
  auto put = [&](uint64_t at, unsigned address, unsigned value) {
    w.push_back({at, static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address),
                 static_cast<uint8_t>(value)});
  };
  std::mt19937 rng(98);
  for (int ch = 0; ch < 6; ++ch) {
    const unsigned bank = ch >= 3 ? 0x100 : 0, c = static_cast<unsigned>(ch % 3);
    for (unsigned op = 0; op < 16; op += 4) {
      put(0, bank + 0x30 + op + c, 0x01 + op / 4);
      put(0, bank + 0x40 + op + c, op == 12 ? 0x08 : 0x20);
      put(0, bank + 0x50 + op + c, 0x1F);
      put(0, bank + 0x60 + op + c, 0x08);
      put(0, bank + 0x70 + op + c, 0x04);
      put(0, bank + 0x80 + op + c, 0x36);
    }
    put(0, bank + 0xB0 + c, 0x30 | static_cast<unsigned>(ch));
    put(0, bank + 0xB4 + c, 0xC0);
  }
  put(0, 0x07, 0x30);
  put(0, 0x06, 0x05);
  put(0, 0x0B, 0x40);
  put(0, 0x0D, 0x0E);
  put(0, 0x11, 0x30);
  for (unsigned r = 0x18; r <= 0x1D; ++r) put(0, r, 0xDC);
  for (uint64_t t = 0; t < 55466; t += 6933) {
    for (int ch = 0; ch < 6; ++ch) {
      const unsigned bank = ch >= 3 ? 0x100 : 0, c = static_cast<unsigned>(ch % 3);
      const unsigned sel = ch >= 3 ? 4 + c : c;
      put(t, 0x28, sel);
      put(t, bank + 0xA4 + c, 0x20 | (rng() & 3));
      put(t, bank + 0xA0 + c, rng() & 0xFF);
      put(t + 1, 0x28, 0xF0 | sel);
    }
    for (unsigned s = 0; s < 3; ++s) {
      put(t, 2 * s, rng() & 0xFF);
      put(t, 2 * s + 1, rng() & 3);
      put(t, 8 + s, s == 2 ? 0x10 : 0x0C);
    }
    put(t, 0x10, 1u << (rng() % 6));
  }
  return w;
}

struct Null : sound::AudioSink {
  void write(std::span<const int16_t>) override {}
  void finish() override {}
};

void BM_OpnaBusySecond(benchmark::State& state) {
  const std::vector<sound::RegisterWrite> writes = busy_second();
  std::vector<uint8_t> rom(sound::kRhythmRomBytes);
  std::mt19937 rng(2608);
  for (uint8_t& b : rom) b = static_cast<uint8_t>(rng());
  Null sink;
  uint64_t samples = 0;
  for (auto _ : state) {
    sound::Opna chip;
    chip.load_rhythm_rom(rom);
    sound::play_log(chip, writes, 55466, sink);
    samples += 55466;
  }
  state.counters["samples/s"] =
      benchmark::Counter(static_cast<double>(samples), benchmark::Counter::kIsRate);
  state.counters["x real time"] =
      benchmark::Counter(static_cast<double>(samples) / 55466.67, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_OpnaBusySecond)->Unit(benchmark::kMillisecond);

void BM_OpnaSilence(benchmark::State& state) {
  Null sink;
  uint64_t samples = 0;
  for (auto _ : state) {
    sound::Opna chip;
    sound::play_log(chip, {}, 55466, sink);
    samples += 55466;
  }
  state.counters["x real time"] =
      benchmark::Counter(static_cast<double>(samples) / 55466.67, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_OpnaSilence)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
