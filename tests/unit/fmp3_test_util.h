// Shared pieces of the tests for rows 13 to 20 and 28 to 32 (FMP3/FMP2, the bgm and
// allbgm storage, MS, NAX, MINT, HMM): the taviksp buffer as the last run saw it. The
// message lines and calls are those of tests/support/expect.h.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "buffer/taviksp.h"
#include "machine/kernel/machine.h"
#include "tests/support/driver_lines.h"
#include "tests/support/expect.h"
#include "tests/support/world.h"

// In a namespace of their own: other groups' test helpers have the same names.
namespace tavik::test::fmp3 {

// The taviksp buffer's address as the last run was told it (INT 78h AX=0100h).
inline FarPtr service_buffer(const Machine& m) {
  for (const CallRecord& c : m.call_log)
    if (c.int_no == 0x78 && c.in.ax == 0x0100) return FarPtr(c.out.ds, c.out.dx);
  ADD_FAILURE() << "the run never asked for the buffer's address";
  return FarPtr();
}
// The resident taviksp's buffer, found from its state (INT 78h points into its PSP).
inline FarPtr resident_buffer(Machine& m) {
  return FarPtr(TavikspState(m.mem, m.vector(0x78).seg).buffer_segment(), 0);
}
inline std::vector<uint8_t> service_bytes(const Machine& m, uint32_t count) {
  return m.mem.read_vector(service_buffer(m), count);
}

}  // namespace tavik::test::fmp3
