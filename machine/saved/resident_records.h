// The stand-ins' and genuine residents' records in an image: each record's fields, and its
// song, kept as its bytes or as a place in the image's memory where the buffer holds it.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "machine/kernel/machine.h"
#include "machine/saved/image_fields.h"
#include "machine/saved/memory_runs.h"

namespace tavik {

// The residents section's body; `free` is the memory the image does not keep.
void write_residents(ImageWriter& w, const Machine& m, const std::vector<MemoryExtent>& free);

// `memory` is the image's memory, which a song kept in place is read from.
std::map<std::string, ResidentRecord> read_residents(ImageReader& in, const MemoryRuns& memory);

}  // namespace tavik
