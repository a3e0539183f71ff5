// Shared pieces of the end-to-end tests for rows 50 to 55: the message blocks of the
// in-process tests, and what tavikbox reports.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/support/tools.h"
#include "tests/unit/cmd_test_util.h"

namespace tavik::test {

// The calls of the last run on one interrupt, from `tavikbox calls --json`.
inline std::vector<nlohmann::json> box_calls_on(Tools& t, int int_no) {
  const ProcessResult r = t.box({"calls", "--json"});
  EXPECT_EQ(r.code, 0) << r.err;
  std::vector<nlohmann::json> out;
  for (const auto& c : nlohmann::json::parse(r.out))
    if (c.at("int").get<int>() == int_no) out.push_back(c);
  return out;
}

inline int box_reg(const nlohmann::json& call, const char* side, const char* reg) {
  return call.at(side).at(reg).get<int>();
}

// AH of each call.
inline std::vector<int> box_ah_of(const std::vector<nlohmann::json>& calls) {
  std::vector<int> out;
  for (const auto& c : calls) out.push_back(box_reg(c, "in", "ax") >> 8);
  return out;
}

// What `tavikbox dump NAME FILE` writes.
inline std::vector<uint8_t> box_dump(Tools& t, const std::string& standin) {
  const ProcessResult r = t.box({"dump", standin, "dumped.bin"});
  EXPECT_EQ(r.code, 0) << r.err;
  return t.read_file("dumped.bin");
}

}  // namespace tavik::test
