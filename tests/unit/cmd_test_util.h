// Shared pieces of the tests for rows 50 to 55: expected message blocks and the driver
// calls of a run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "tests/support/world.h"

namespace tavik::test {

// The data line and the resident line for a driver, as the handlers print them.
inline std::string driver_lines(const std::string& data_name, const std::string& resident_name) {
  return green(data_name + " のシーケンスデータを確認しました") +
         green("音源ドライバー " + resident_name + " の常駐を確認しました");
}
inline std::string driver_lines(const std::string& name) {
  return driver_lines(name, name);
}

inline std::string buffer_line() {
  return green("バッファプログラム taviksp ver.1.2e の常駐を確認しました");
}

inline std::string transfer_line(const std::string& name, size_t bytes) {
  return yellow("選択データ " + name + " " + std::to_string(bytes) + " バイト転送完了");
}

inline std::string range_line(unsigned low, unsigned high) {
  return green("演奏番号を " + std::to_string(low) + " ～ " + std::to_string(high) +
               " の範囲で設定してください");
}

// The calls the last run made on one interrupt, in order.
inline std::vector<CallRecord> calls_on(const Machine& m, uint8_t int_no) {
  std::vector<CallRecord> out;
  for (const CallRecord& c : m.call_log)
    if (c.int_no == int_no) out.push_back(c);
  return out;
}

// AH of each of those calls.
inline std::vector<int> ah_of(const std::vector<CallRecord>& calls) {
  std::vector<int> out;
  for (const CallRecord& c : calls) out.push_back(c.in.ah());
  return out;
}

}  // namespace tavik::test
