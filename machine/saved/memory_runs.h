// The memory in use, as an image keeps it: the memory outside the free blocks of the arena,
// as runs of bytes that are not zero; everything else is zero when the machine is loaded.
// Free memory is not kept: no run may depend on what an earlier one left there, and a short
// run writes little.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "machine/kernel/machine.h"
#include "machine/memory/memory.h"
#include "machine/saved/image_fields.h"

namespace tavik {

struct MemoryExtent {
  uint32_t lo, hi;  // linear [lo, hi)
};

// The bodies of the free blocks, in ascending order. A damaged chain gives the blocks up to
// the damage, and the memory after it is kept whole.
std::vector<MemoryExtent> free_bodies(const Machine& m);

// The runs of the memory outside `free` that are not zero, in ascending order.
std::vector<MemoryExtent> used_memory(const Machine& m, const std::vector<MemoryExtent>& free);

// The memory section's body: the number of runs, then each run's start, length and bytes.
void write_memory_runs(ImageWriter& w, const Memory& mem, const std::vector<MemoryExtent>& used);

// The memory runs of an image, as parsed: where each starts, and its bytes (pointing into
// the image).
using MemoryRuns = std::vector<std::pair<uint32_t, std::string_view>>;

// Refuses runs that lie outside memory, overlap or are out of order.
MemoryRuns read_memory_runs(ImageReader& in);

// The `len` bytes at linear `lo` as the runs leave them (zero outside every run); `lo` and
// `len` must lie inside memory.
std::vector<uint8_t> bytes_in_runs(const MemoryRuns& memory, uint32_t lo, uint32_t len);

// Memory as the runs leave it, with no writes journalled.
void restore_memory(const MemoryRuns& memory, Memory& mem);

}  // namespace tavik
