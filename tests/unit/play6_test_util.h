// Shared pieces of the tests for rows 5 to 7 and 56 to 59: the name a driver was told (the
// lines those paths print are in tests/support/driver_lines.h).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/driver_lines.h"
#include "tests/support/expect.h"
#include "tests/support/world.h"
#include "tests/unit/pmd_test_util.h"

namespace tavik::test::p6 {

// The calls of the last run on `int_no` have these AX values, and the last of them told the
// driver `name` (NUL-terminated, at DS:DX).
inline void expect_told_name(const Machine& m, uint8_t int_no, const std::vector<int>& ax,
                             const std::string& name) {
  const std::vector<CallRecord> calls = calls_on(m, int_no);
  EXPECT_EQ(ax_of(calls), ax);
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(m.mem.read_cstring(FarPtr(calls.back().in.ds, calls.back().in.dx)), name);
}

}  // namespace tavik::test::p6
