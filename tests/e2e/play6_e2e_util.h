// Shared pieces of the end-to-end tests for rows 5 to 7 and 56 to 59: what tavikbox
// reports about the last run and what a stand-in holds.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/support/tools.h"
#include "tests/unit/play6_test_util.h"

namespace tavik::test::p6 {

// The calls of the last run on one interrupt, from `tavikbox calls --json`.
inline std::vector<nlohmann::json> box_calls(Tools& t, int int_no) {
  const ProcessResult r = t.box({"calls", "--json"});
  EXPECT_EQ(r.code, 0) << r.err;
  std::vector<nlohmann::json> out;
  for (const auto& c : nlohmann::json::parse(r.out))
    if (c.at("int").get<int>() == int_no) out.push_back(c);
  return out;
}

// One input register of each call.
inline std::vector<int> box_in(const std::vector<nlohmann::json>& calls, const char* reg) {
  std::vector<int> out;
  for (const auto& c : calls) out.push_back(c.at("in").at(reg).get<int>());
  return out;
}

// What `tavikbox dump NAME FILE` writes.
inline std::vector<uint8_t> box_dump(Tools& t, const std::string& standin) {
  const ProcessResult r = t.box({"dump", standin, "dumped.bin"});
  EXPECT_EQ(r.code, 0) << r.err;
  return t.read_file("dumped.bin");
}

inline void box_load(Tools& t, const std::vector<std::string>& args) {
  std::vector<std::string> all = {"load"};
  all.insert(all.end(), args.begin(), args.end());
  const ProcessResult r = t.box(all);
  ASSERT_EQ(r.code, 0) << r.err;
}

}  // namespace tavik::test::p6
