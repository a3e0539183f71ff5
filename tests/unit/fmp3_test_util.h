// Shared pieces of the tests for rows 13 to 20 and 28 to 32 (FMP3/FMP2, the bgm and
// allbgm storage, MS, NAX, MINT, HMM): expected message lines, the interrupts of a run,
// and the taviksp buffer as the last run saw it.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "buffer/taviksp.h"
#include "machine/machine.h"
#include "tests/support/world.h"

// In a namespace of their own: other groups' test helpers have the same names.
namespace tavik::test::fmp3 {

inline const std::string kArchiveLine = green("分解可能なファイルを認識しました");
inline const std::string kBufferLine =
    green("バッファプログラム taviksp ver.1.2e の常駐を確認しました");
inline const std::string kNeedBufferLine = red("このデータの演奏には taviksp.exe の常駐が必要です");
// What FMP3's stand-in carries as its own name at 0112h.
inline const std::string kFmp3OwnName = "FMP3.COM stand-in";

inline std::string found_lines(const std::string& driver) {
  return green(driver + " のシーケンスデータを確認しました") +
         green("音源ドライバー " + driver + " の常駐を確認しました");
}
inline std::string missing_lines(const std::string& driver) {
  return green(driver + " のシーケンスデータを確認しました") +
         red("音源ドライバー " + driver + " が常駐していません");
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
inline std::string too_small_line(unsigned bytes) {
  return red("このデータには " + std::to_string(bytes) + " バイトの taviksp バッファが必要です");
}

inline void install_buffer(World& w, const std::string& bytes = "65520") {
  ASSERT_EQ(w.taviksp({bytes}).code, 0);
}

// One interrupt as the tests compare it.
struct Call {
  uint8_t int_no;
  uint16_t ax;
  bool operator==(const Call&) const = default;
};
inline std::ostream& operator<<(std::ostream& os, const Call& c) {
  char b[32];
  std::snprintf(b, sizeof b, "INT %02Xh AX=%04Xh", c.int_no, c.ax);
  return os << b;
}

// The interrupts of the last run but DOS's; with `service`, the buffer service's too.
inline std::vector<Call> run_calls(const Machine& m, bool service = false) {
  std::vector<Call> out;
  for (const CallRecord& c : m.call_log)
    if (c.int_no != 0x21 && (service || c.int_no != 0x78)) out.push_back({c.int_no, c.in.ax});
  return out;
}
inline std::vector<CallRecord> calls_on(const Machine& m, uint8_t int_no) {
  std::vector<CallRecord> out;
  for (const CallRecord& c : m.call_log)
    if (c.int_no == int_no) out.push_back(c);
  return out;
}

// The taviksp buffer's address as the last run was told it (INT 78h AX=0100h).
inline FarPtr service_buffer(const Machine& m) {
  for (const CallRecord& c : m.call_log)
    if (c.int_no == 0x78 && c.in.ax == 0x0100) return FarPtr(c.out.ds, c.out.dx);
  ADD_FAILURE() << "the run never asked for the buffer's address";
  return FarPtr();
}
// The resident taviksp's buffer, found from its state (INT 78h points into its PSP).
inline FarPtr resident_buffer(Machine& m) {
  return FarPtr(TavikspState(m.mem, m.vector(0x78).seg).buffer_segment(), 0);
}
inline std::vector<uint8_t> service_bytes(const Machine& m, uint32_t count) {
  return m.mem.read_vector(service_buffer(m), count);
}

}  // namespace tavik::test::fmp3
