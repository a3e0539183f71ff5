// A machine as the bytes of its image: a header with magic and format version, sections
// (the memory in use, the run state, the routine registry, the stand-ins' records, the last
// run's call log, the devices, the sound chip, the machine time) and a checksum.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "machine/kernel/machine.h"
#include "machine/memory/host_error.h"

namespace tavik {

// The format version this build reads and writes. Format 2 keeps the memory outside the
// arena's free blocks as runs of non-zero bytes; free memory comes back zero. Format 3 adds
// the devices (interrupt controllers, interval timer, sound board), genuine residents and
// the machine time. Format 4 keeps the sound chip's whole state (its units, its registers,
// its ADPCM memory and the writes waiting for the next render) in a section of its own.
inline constexpr uint32_t kMachineFormat = 4;

// Why an image was refused: its what() is the reason alone ("truncated", ...), which
// SavedMachine puts into a full message naming the file.
struct MachineImageError : HostError {
  MachineImageError(const std::string& reason, bool foreign_version)
      : HostError(reason), other_version(foreign_version) {}
  bool other_version;  // a well-formed header of another format version
};

std::string serialize_machine(const Machine& m);
// Throws MachineImageError for a damaged, truncated or foreign image; `m` is changed only
// when the whole image is good.
void deserialize_machine(std::string_view image, Machine& m);

}  // namespace tavik
