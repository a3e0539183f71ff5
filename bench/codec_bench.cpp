// Output rate of the LZSS decoders (lz_unpack modes 2, 3 and 7, and lz_unpack_stream)
// on 64 KB of song-like data, beside memcpy and zlib's inflate of the same output, with
// random and all-zero data reported beside it. Each figure is output bytes per second;
// the run ends with each decoder's rate as a multiple of inflate's on the same data.
//
// A decoder run is what lz_unpack does with the loaded block on the host: a copy of the
// block (the decoders change it in place), the size word, the complement where the mode
// has one, and the decode into the output. The "machine" variants add the one
// journalled copy of the output into machine memory that the player makes.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "machine/memory/memory.h"
#include "player/codecs/codec_core.h"
#include "player/handlers/lz_unpack.h"
#include "tests/builders/lz_pack.h"
#include "tests/builders/music_data.h"

namespace {

using Bytes = std::vector<uint8_t>;
using namespace tavik;

// The output sizes: 65,535 bytes is the most a count-ended mode can unpack. Random data
// packs to 9/8 of its size and a packed block holds at most 65,535 bytes, so random
// data is measured on 56 KB.
struct DataSet {
  const char* name;
  Bytes data;
};

const std::vector<DataSet>& data_sets() {
  static const std::vector<DataSet> sets = {
      {"music", test::music_like(65535, 1)},
      {"random", test::random_bytes(56 * 1024, 1)},
      {"zeros", Bytes(65535, 0)},
  };
  return sets;
}

void set_rate(benchmark::State& state, size_t out_bytes) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(out_bytes));
}

void bm_lz_unpack(benchmark::State& state, int mode, const DataSet* set, bool to_machine) {
  const codec::LzMode& m = *codec::lz_mode(mode);
  test::LzPackOptions o = test::lz_defaults(mode);
  Bytes image = test::lz_pack(mode, set->data, o);
  if (image.size() > 0xFFFF) {
    state.SkipWithError("packed data does not fit 64 KB");
    return;
  }
  auto length = static_cast<uint16_t>(image.size());
  Bytes block(image.size() + codec::kSlack, 0);
  Bytes out(codec::kSegmentRoom);
  std::unique_ptr<Memory> mem = to_machine ? std::make_unique<Memory>() : nullptr;
  size_t n = 0;
  for (auto _ : state) {
    std::memcpy(block.data(), image.data(), image.size());
    uint16_t t =
        codec::lz_prepare(m, block, length, static_cast<uint16_t>(std::max(o.size_position, 0)));
    n = codec::lz_decode(m, block, length, o.ring_start, o.data_start, t, out);
    if (mem) mem->write_block(FarPtr(0x2000, 0), std::span<const uint8_t>(out).first(n));
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
    if (mem) mem->clear_journal();
  }
  if (n != set->data.size() || !std::equal(set->data.begin(), set->data.end(), out.begin()))
    state.SkipWithError("the decoder's output differs from the data");
  set_rate(state, set->data.size());
}

void bm_lz_stream(benchmark::State& state, const DataSet* set) {
  Bytes image = test::lz_pack_stream(set->data);
  if (image.size() > 0xFFFF) {
    state.SkipWithError("packed data does not fit 64 KB");
    return;
  }
  auto length = static_cast<uint16_t>(image.size());
  Bytes block(image.size() + codec::kSlack, 0);
  std::memcpy(block.data(), image.data(), image.size());
  Bytes out(codec::kSegmentRoom);
  size_t n = 0;
  for (auto _ : state) {
    n = codec::lz_stream_decode(block, length, 3, out);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  if (n != set->data.size() || !std::equal(set->data.begin(), set->data.end(), out.begin()))
    state.SkipWithError("the decoder's output differs from the data");
  set_rate(state, set->data.size());
}

void bm_memcpy(benchmark::State& state, const DataSet* set) {
  Bytes out(set->data.size());
  for (auto _ : state) {
    std::memcpy(out.data(), set->data.data(), set->data.size());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  set_rate(state, set->data.size());
}

void bm_inflate(benchmark::State& state, const DataSet* set) {
  uLongf packed_size = compressBound(static_cast<uLong>(set->data.size()));
  Bytes packed(packed_size);
  if (compress(packed.data(), &packed_size, set->data.data(),
               static_cast<uLong>(set->data.size())) != Z_OK) {
    state.SkipWithError("compress failed");
    return;
  }
  Bytes out(set->data.size());
  z_stream z{};
  if (inflateInit(&z) != Z_OK) {
    state.SkipWithError("inflateInit failed");
    return;
  }
  int rc = Z_OK;
  for (auto _ : state) {
    inflateReset(&z);
    z.next_in = packed.data();
    z.avail_in = static_cast<uInt>(packed_size);
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    rc = inflate(&z, Z_FINISH);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  inflateEnd(&z);
  if (rc != Z_STREAM_END || out != set->data) state.SkipWithError("inflate's output differs");
  set_rate(state, set->data.size());
}

// The console table, then each decoder's rate over inflate's on the same data.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  explicit RatioReporter(bool colour) : ConsoleReporter(colour ? OO_ColorTabular : OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.error_occurred || r.run_type != Run::RT_Iteration) continue;
      auto it = r.counters.find("bytes_per_second");
      if (it != r.counters.end()) rate_[r.benchmark_name()] = it->second.value;
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\nOutput rate over zlib inflate of the same data:\n");
    for (const auto& [name, rate] : rate_) {
      auto slash = name.find('/');
      if (slash == std::string::npos) continue;
      std::string kind = name.substr(0, slash), data = name.substr(slash + 1);
      if (kind == "inflate") continue;
      auto base = rate_.find("inflate/" + data);
      if (base == rate_.end() || base->second <= 0) continue;
      std::printf("  %-28s %-7s %6.2fx  (%.0f MB/s)\n", kind.c_str(), data.c_str(),
                  rate / base->second, rate / 1e6);
    }
  }

 private:
  std::map<std::string, double> rate_;
};

void register_all() {
  for (const DataSet& s : data_sets()) {
    std::string d = s.name;
    for (int mode : {2, 3, 7})
      benchmark::RegisterBenchmark(("lz_unpack_mode" + std::to_string(mode) + "/" + d).c_str(),
                                   bm_lz_unpack, mode, &s, false);
    benchmark::RegisterBenchmark(("lz_unpack_mode3_machine/" + d).c_str(), bm_lz_unpack, 3, &s,
                                 true);
    benchmark::RegisterBenchmark(("lz_unpack_stream/" + d).c_str(), bm_lz_stream, &s);
    benchmark::RegisterBenchmark(("memcpy/" + d).c_str(), bm_memcpy, &s);
    benchmark::RegisterBenchmark(("inflate/" + d).c_str(), bm_inflate, &s);
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  register_all();
  RatioReporter reporter(isatty(STDOUT_FILENO) != 0);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
