// The interrupt gateway and the signature probe. A DOS program reaches drivers, DOS
// (INT 21h) and the buffer service only through these; every gateway call is appended
// to the machine's call log.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/driver_regs.h"
#include "machine/kernel/machine.h"
#include "machine/memory/far_ptr.h"

namespace tavik {

// The context that driver access works in: the machine and the program's register block.
struct DriverAccess {
  Machine& machine;
  DriverRegs regs{};
};

// Loads AX..DI from input, ES and DS from segments, clears carry, runs INT n, stores
// the results in output and segments, and logs the call.
void gateway_call(DriverAccess& d, uint8_t int_no);
// Stores AH and AL into input, then the gateway call.
void call_driver(DriverAccess& d, uint8_t int_no, uint8_t ah, uint8_t al);
// AH = 1Dh with AL; returns segments DS : output DX (null when the driver gave none).
FarPtr call_driver_far(DriverAccess& d, uint8_t int_no, uint8_t al);

// 0 when the bytes of `signature` (1 to 20 bytes, no NUL) stand at the place: the
// vector's segment : offset (absolute), or : vector offset + offset (relative).
// The signature counts up to its first NUL; an empty one, or one longer than 20 bytes,
// never matches. Reads memory only, never calls.
int probe_resident(const Machine& m, uint8_t int_no, int16_t offset, bool relative,
                   std::string_view signature);
// The place a probe compares at. The offset arithmetic wraps within the vector's segment
// (a negative offset on a vector offset below it lands at the segment's top), so a probe
// never leaves the 64 KB segment the vector names.
FarPtr probe_place(const Machine& m, uint8_t int_no, int16_t offset, bool relative);

}  // namespace tavik
