// Shared pieces of the end-to-end tests for rows 13 to 20 and 28 to 32: a machine with
// taviksp and a stand-in made resident through the tools. What tavikbox reports is read
// with tests/support/box_expect.h.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/box_expect.h"
#include "tests/support/tools.h"
#include "tests/unit/fmp3_test_util.h"

namespace tavik::test::fmp3 {

// taviksp with a buffer of `buffer` bytes (none when empty), then `tavikbox load ARGS`.
inline void box_setup(Tools& t, const std::string& buffer,
                      const std::vector<std::string>& load_args) {
  if (!buffer.empty()) {
    ASSERT_EQ(t.taviksp({buffer}).code, 0);
  }
  box_load(t, load_args);
}

}  // namespace tavik::test::fmp3
