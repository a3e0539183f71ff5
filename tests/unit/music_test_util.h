// Shared pieces of the tests for rows 8 to 12 and 21 to 27 (PLAY5, FMX, MUSIC.COM and
// BGMDRV): expected message lines and the driver calls of a run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "tests/support/world.h"

// In a namespace of their own: other groups' test helpers have the same names.
namespace tavik::test::music {

inline const std::string kArchiveLine = green("分解可能なファイルを認識しました");

// The data line and the resident line for a driver, as the handlers print them.
inline std::string found_lines(const std::string& name) {
  return green(name + " のシーケンスデータを確認しました") +
         green("音源ドライバー " + name + " の常駐を確認しました");
}
inline std::string missing_lines(const std::string& name) {
  return green(name + " のシーケンスデータを確認しました") +
         red("音源ドライバー " + name + " が常駐していません");
}
// Names in these tests are ASCII, so they are the same in UTF-8 and CP932.
inline std::string transfer_line(const std::string& name, size_t bytes) {
  return yellow("選択データ " + name + " " + std::to_string(bytes) + " バイト転送完了");
}
inline std::string range_line(unsigned low, unsigned high) {
  return green("演奏番号を " + std::to_string(low) + " ～ " + std::to_string(high) +
               " の範囲で設定してください");
}
inline std::string unsupported_line(const std::string& name) {
  return red(name + " は tavik サポート外のデータです");
}
inline const std::string kNoMemoryLine = red("作業領域の確保に失敗しました");

// One driver call as the tests compare it.
struct DriverCall {
  uint8_t int_no;
  uint16_t ax;
  bool operator==(const DriverCall&) const = default;
};
inline std::ostream& operator<<(std::ostream& os, const DriverCall& c) {
  char b[32];
  std::snprintf(b, sizeof b, "INT %02Xh AX=%04Xh", c.int_no, c.ax);
  return os << b;
}

// The driver calls of the last run: DOS and the buffer service left out.
inline std::vector<DriverCall> driver_calls(const Machine& m) {
  std::vector<DriverCall> out;
  for (const CallRecord& c : m.call_log)
    if (c.int_no != 0x21 && c.int_no != 0x78) out.push_back({c.int_no, c.in.ax});
  return out;
}

// The calls the last run made on one interrupt, in order.
inline std::vector<CallRecord> calls_on(const Machine& m, uint8_t int_no) {
  std::vector<CallRecord> out;
  for (const CallRecord& c : m.call_log)
    if (c.int_no == int_no) out.push_back(c);
  return out;
}

inline std::vector<uint8_t> slice(const std::vector<uint8_t>& b, size_t from, size_t count) {
  return std::vector<uint8_t>(b.begin() + static_cast<std::ptrdiff_t>(from),
                              b.begin() + static_cast<std::ptrdiff_t>(from + count));
}
inline std::vector<uint8_t> tail(const std::vector<uint8_t>& b, size_t from) {
  return slice(b, from, b.size() - from);
}

}  // namespace tavik::test::music
