// What tavikbox reports about the last run and what a stand-in holds, for the end-to-end
// tests: `tavikbox calls --json`, `tavikbox dump` and `tavikbox load`.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/support/expect.h"
#include "tests/support/tools.h"

namespace tavik::test {

// Every call of the last run, from `tavikbox calls --json`.
inline nlohmann::json box_calls(Tools& t) {
  const ProcessResult r = t.box({"calls", "--json"});
  EXPECT_EQ(r.code, 0) << r.err;
  return nlohmann::json::parse(r.out);
}

// The calls of the last run on one interrupt.
inline std::vector<nlohmann::json> box_calls_on(Tools& t, int int_no) {
  std::vector<nlohmann::json> out;
  for (const auto& c : box_calls(t))
    if (c.at("int").get<int>() == int_no) out.push_back(c);
  return out;
}

// The driver calls of the last run, DOS and the buffer service left out.
inline std::vector<DriverCall> box_driver_calls(Tools& t) {
  std::vector<DriverCall> out;
  for (const auto& c : box_calls(t)) {
    const int int_no = c.at("int").get<int>();
    if (int_no == 0x21 || int_no == 0x78) continue;
    out.push_back({static_cast<uint8_t>(int_no), c.at("in").at("ax").get<uint16_t>()});
  }
  return out;
}

inline int box_reg(const nlohmann::json& call, const char* side, const char* reg) {
  return call.at(side).at(reg).get<int>();
}

// One input register of each call.
inline std::vector<int> box_in(const std::vector<nlohmann::json>& calls, const char* reg) {
  std::vector<int> out;
  for (const auto& c : calls) out.push_back(box_reg(c, "in", reg));
  return out;
}

// AH of each call.
inline std::vector<int> box_ah_of(const std::vector<nlohmann::json>& calls) {
  std::vector<int> out;
  for (const int ax : box_in(calls, "ax")) out.push_back(ax >> 8);
  return out;
}

// `tavikbox status --json`.
inline nlohmann::json box_status(Tools& t) {
  const ProcessResult r = t.box({"status", "--json"});
  EXPECT_EQ(r.code, 0) << r.err;
  return nlohmann::json::parse(r.out);
}

// One resident's part of the status, or null when it is not resident.
inline nlohmann::json box_resident(Tools& t, const std::string& name) {
  const nlohmann::json status = box_status(t);
  for (const auto& res : status.at("residents"))
    if (res.at("name") == name) return res;
  return nlohmann::json();
}

// What `tavikbox dump NAME -` writes to standard output.
inline std::vector<uint8_t> box_dump(Tools& t, const std::string& standin) {
  const ProcessResult r = t.box({"dump", standin, "-"});
  EXPECT_EQ(r.code, 0) << r.err;
  return std::vector<uint8_t>(r.out.begin(), r.out.end());
}

// `tavikbox load ARGS...`, which must succeed.
inline void box_load(Tools& t, const std::vector<std::string>& args) {
  std::vector<std::string> all = {"load"};
  all.insert(all.end(), args.begin(), args.end());
  const ProcessResult r = t.box(all);
  ASSERT_EQ(r.code, 0) << r.err;
}

// taviksp with a buffer of `buffer` bytes (none when empty), then `tavikbox load ARGS`.
inline void box_setup(Tools& t, const std::string& buffer,
                      const std::vector<std::string>& load_args) {
  if (!buffer.empty()) {
    ASSERT_EQ(t.taviksp({buffer}).code, 0);
  }
  box_load(t, load_args);
}

}  // namespace tavik::test
