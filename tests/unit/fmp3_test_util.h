// Shared pieces of the tests for rows 13 to 20 and 28 to 32 (FMP3/FMP2, the bgm and
// allbgm storage, MS, NAX, MINT, HMM): the buffer program's lines, the interrupts of a
// run, and the taviksp buffer as the last run saw it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "tests/support/world.h"
#include "tests/unit/music_test_util.h"

namespace tavik::test {

inline const std::string kBufferLine =
    green("バッファプログラム taviksp ver.1.2e の常駐を確認しました");
// What FMP3's stand-in carries as its own name at 0112h.
inline const std::string kFmp3OwnName = "FMP3.COM stand-in";

inline void install_buffer(World& w, const std::string& bytes = "65520") {
  ASSERT_EQ(w.taviksp({bytes}).code, 0);
}

// Every interrupt of the last run but DOS's, the buffer service included.
inline std::vector<DriverCall> calls_with_service(const Machine& m) {
  std::vector<DriverCall> out;
  for (const CallRecord& c : m.call_log)
    if (c.int_no != 0x21) out.push_back({c.int_no, c.in.ax});
  return out;
}

// The taviksp buffer's address as the last run was told it (INT 78h AX=0100h).
inline FarPtr service_buffer(const Machine& m) {
  for (const CallRecord& c : m.call_log)
    if (c.int_no == 0x78 && c.in.ax == 0x0100) return FarPtr(c.out.ds, c.out.dx);
  ADD_FAILURE() << "the run never asked for the buffer's address";
  return FarPtr();
}

inline std::vector<uint8_t> service_bytes(const Machine& m, uint32_t count) {
  return m.mem.read_vector(service_buffer(m), count);
}

}  // namespace tavik::test
