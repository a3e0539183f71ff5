// Shared pieces of the end-to-end tests for rows 8 to 12 and 21 to 27: what tavikbox
// reports about the last run and what a stand-in holds.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/support/tools.h"
#include "tests/unit/music_test_util.h"

namespace tavik::test::music {

// The driver calls of the last run (DOS and the buffer service left out), from
// `tavikbox calls --json`.
inline std::vector<DriverCall> box_driver_calls(Tools& t) {
  const ProcessResult r = t.box({"calls", "--json"});
  EXPECT_EQ(r.code, 0) << r.err;
  std::vector<DriverCall> out;
  for (const auto& c : nlohmann::json::parse(r.out)) {
    const int int_no = c.at("int").get<int>();
    if (int_no == 0x21 || int_no == 0x78) continue;
    out.push_back({static_cast<uint8_t>(int_no), c.at("in").at("ax").get<uint16_t>()});
  }
  return out;
}

// What `tavikbox dump NAME FILE` writes.
inline std::vector<uint8_t> box_dump_of(Tools& t, const std::string& standin) {
  const ProcessResult r = t.box({"dump", standin, "dumped.bin"});
  EXPECT_EQ(r.code, 0) << r.err;
  return t.read_file("dumped.bin");
}

}  // namespace tavik::test::music
