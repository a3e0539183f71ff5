// Shared pieces of the end-to-end tests for rows 13 to 20 and 28 to 32: what tavikbox
// reports about the last run and what a stand-in holds.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/support/tools.h"
#include "tests/unit/fmp3_test_util.h"

namespace tavik::test::fmp3 {

// The interrupts of the last run (DOS and the buffer service left out), from
// `tavikbox calls --json`.
inline std::vector<Call> box_calls(Tools& t) {
  const ProcessResult r = t.box({"calls", "--json"});
  EXPECT_EQ(r.code, 0) << r.err;
  std::vector<Call> out;
  for (const auto& c : nlohmann::json::parse(r.out)) {
    const int int_no = c.at("int").get<int>();
    if (int_no == 0x21 || int_no == 0x78) continue;
    out.push_back({static_cast<uint8_t>(int_no), c.at("in").at("ax").get<uint16_t>()});
  }
  return out;
}

// What `tavikbox dump NAME FILE` writes.
inline std::vector<uint8_t> box_dump(Tools& t, const std::string& standin) {
  const ProcessResult r = t.box({"dump", standin, "dumped.bin"});
  EXPECT_EQ(r.code, 0) << r.err;
  return t.read_file("dumped.bin");
}

inline void box_setup(Tools& t, const std::string& buffer,
                      const std::vector<std::string>& load_args) {
  if (!buffer.empty()) {
    ASSERT_EQ(t.taviksp({buffer}).code, 0);
  }
  std::vector<std::string> args = {"load"};
  args.insert(args.end(), load_args.begin(), load_args.end());
  const ProcessResult r = t.box(args);
  ASSERT_EQ(r.code, 0) << r.err;
}

}  // namespace tavik::test::fmp3
