#include "machine/saved/memory_runs.h"

#include <algorithm>
#include <cstring>
#include <span>

namespace tavik {

namespace {

bool is_zero(const uint8_t* p, size_t n) {
  uint64_t any = 0;
  for (size_t i = 0; i < n; i += 8) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    any |= w;
  }
  return any == 0;
}

// Adds the runs of [lo, hi) (both multiples of 16) that are not zero, to the paragraph; a run
// ends at two zero paragraphs in a row, since each run costs eight bytes of its own. Memory
// is mostly zero, so 64 bytes are looked at at once where they are.
void add_nonzero_runs(const uint8_t* mem, uint32_t lo, uint32_t hi,
                      std::vector<MemoryExtent>& out) {
  uint32_t start = 0, end = 0;
  bool open = false;
  for (uint32_t a = lo; a < hi;) {
    if (!open && a % 64 == 0 && hi - a >= 64 && is_zero(mem + a, 64)) {
      a += 64;
      continue;
    }
    if (is_zero(mem + a, 16)) {
      if (open && a - end >= 16) {
        out.push_back({start, end});
        open = false;
      }
    } else {
      if (!open) {
        start = a;
        open = true;
      }
      end = a + 16;
    }
    a += 16;
  }
  if (open) out.push_back({start, end});
}

}  // namespace

std::vector<MemoryExtent> free_bodies(const Machine& m) {
  std::vector<MemoryExtent> out;
  for (const McbInfo& b : m.dos.arena())
    if (b.owner == 0 && b.paragraphs != 0)
      out.push_back({uint32_t{b.segment} * 16, (uint32_t{b.segment} + b.paragraphs) * 16});
  return out;
}

std::vector<MemoryExtent> used_memory(const Machine& m, const std::vector<MemoryExtent>& free) {
  const uint8_t* mem = m.mem.raw().data();
  std::vector<MemoryExtent> out;
  uint32_t at = 0;
  for (const MemoryExtent& f : free) {
    if (f.lo < at || f.hi > kMemorySize) continue;  // cannot happen with a sound chain
    add_nonzero_runs(mem, at, f.lo, out);
    at = f.hi;
  }
  add_nonzero_runs(mem, at, kMemorySize, out);
  return out;
}

void write_memory_runs(ImageWriter& w, const Memory& mem, const std::vector<MemoryExtent>& used) {
  w.u32(static_cast<uint32_t>(used.size()));
  const char* bytes = reinterpret_cast<const char*>(mem.raw().data());
  for (const MemoryExtent& e : used) {
    w.u32(e.lo);
    w.u32(e.hi - e.lo);
    w.raw(std::string_view(bytes + e.lo, e.hi - e.lo));
  }
}

MemoryRuns read_memory_runs(ImageReader& in) {
  MemoryRuns out;
  uint32_t next_free = 0;  // runs are in ascending order and do not overlap
  for (uint32_t n = in.count(8); n > 0; --n) {
    const uint32_t lo = in.u32();
    const uint32_t len = in.u32();
    if (len == 0 || lo < next_free || lo >= kMemorySize || len > kMemorySize - lo)
      damaged("a memory run lies outside memory or out of order");
    out.emplace_back(lo, in.take(len));
    next_free = lo + len;
  }
  return out;
}

std::vector<uint8_t> bytes_in_runs(const MemoryRuns& memory, uint32_t lo, uint32_t len) {
  std::vector<uint8_t> out(len, 0);
  auto run = std::upper_bound(memory.begin(), memory.end(), lo,
                              [](uint32_t a, const auto& r) { return a < r.first; });
  if (run != memory.begin()) --run;
  for (; run != memory.end() && run->first < lo + len; ++run) {
    const uint32_t from = std::max(lo, run->first);
    const uint32_t to =
        std::min<uint32_t>(lo + len, run->first + static_cast<uint32_t>(run->second.size()));
    if (from < to)
      std::memcpy(out.data() + (from - lo), run->second.data() + (from - run->first), to - from);
  }
  return out;
}

void restore_memory(const MemoryRuns& memory, Memory& mem) {
  mem.zero_all();
  const std::span<uint8_t> bytes = mem.raw();
  for (const auto& [lo, run] : memory) std::memcpy(bytes.data() + lo, run.data(), run.size());
  mem.clear_journal();
}

}  // namespace tavik
