// What the tests of the handler groups expect to see: the player's message lines written
// out on their own (not taken from the player's message table), and the driver calls of a
// run as the tests compare them.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "machine/kernel/machine.h"
#include "tests/support/world.h"

namespace tavik::test {

// --- message lines ----------------------------------------------------------------------
// Names in these lines are ASCII in the tests, so they are the same in UTF-8 and CP932.

inline std::string archive_line() {
  return green("分解可能なファイルを認識しました");
}
inline std::string data_line(const std::string& name) {
  return green(name + " のシーケンスデータを確認しました");
}
inline std::string resident_line(const std::string& name) {
  return green("音源ドライバー " + name + " の常駐を確認しました");
}
inline std::string missing_line(const std::string& name) {
  return red("音源ドライバー " + name + " が常駐していません");
}
// The data line and the resident line, for a driver whose display name is both.
inline std::string found_lines(const std::string& name) {
  return data_line(name) + resident_line(name);
}
// The data line and the not-resident message.
inline std::string missing_lines(const std::string& name) {
  return data_line(name) + missing_line(name);
}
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
inline std::string buffer_line() {
  return green("バッファプログラム taviksp ver.1.2e の常駐を確認しました");
}
inline std::string need_buffer_line() {
  return red("このデータの演奏には taviksp.exe の常駐が必要です");
}
inline std::string too_small_line(unsigned bytes) {
  return red("このデータには " + std::to_string(bytes) + " バイトの taviksp バッファが必要です");
}
inline std::string no_memory_line() {
  return red("作業領域の確保に失敗しました");
}

// Installs taviksp with a buffer of `bytes` bytes.
inline void install_buffer(World& w, const std::string& bytes = "65520") {
  ASSERT_EQ(w.taviksp({bytes}).code, 0);
}

// The segment of the taviksp buffer, as the service tells it (INT 78h AX=0100h).
inline uint16_t buffer_segment(World& w) {
  Regs r;
  r.ax = 0x0100;
  w.machine.interrupt(0x78, r);
  return r.ds;
}

// taviksp's own lines: its banner, its installation with the buffer's size, its removal.
inline std::string taviksp_banner() {
  return "\x1b[36m" + sj("taviksp : tavik 用ミュージックバッファアロケータ ver1.2e") +
         "\x1b[37m\r\n\r\n";
}
inline std::string taviksp_installed(unsigned bytes) {
  return "\x1b[32m" + sj("taviksp.exe (int78/7ah) が常駐しました") + "\r\n" +
         std::to_string(bytes) + " \x1b[32m" + sj("バイトの演奏バッファが確保されました") +
         "\x1b[37m\r\n";
}
inline std::string taviksp_removed() {
  return "\x1b[32m" + sj("taviksp.exe の常駐を解除しました") + "\x1b[37m\r\n";
}

// What a stand-in plays after a run: started, holding exactly `song`, nothing cut off.
inline void expect_holds(World& w, const std::string& standin, const std::vector<uint8_t>& song) {
  const ResidentRecord& rec = w.record(standin);
  EXPECT_EQ(rec.state, "playing");
  EXPECT_EQ(rec.song, song);
  EXPECT_FALSE(rec.cut);
}

// --- the calls of a run -----------------------------------------------------------------

// The calls the last run made on one interrupt, in order.
inline std::vector<CallRecord> calls_on(const Machine& m, uint8_t int_no) {
  std::vector<CallRecord> out;
  for (const CallRecord& c : m.call_log)
    if (c.int_no == int_no) out.push_back(c);
  return out;
}

// AH of each call, or AX where the low byte matters too.
inline std::vector<int> ah_of(const std::vector<CallRecord>& calls) {
  std::vector<int> out;
  for (const CallRecord& c : calls) out.push_back(c.in.ah());
  return out;
}
inline std::vector<int> ax_of(const std::vector<CallRecord>& calls) {
  std::vector<int> out;
  for (const CallRecord& c : calls) out.push_back(c.in.ax);
  return out;
}

// One driver call as the tests compare it: the interrupt and AX.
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

// The interrupts of the last run but DOS's; with `service`, the buffer service's too.
inline std::vector<DriverCall> driver_calls(const Machine& m, bool service = false) {
  std::vector<DriverCall> out;
  for (const CallRecord& c : m.call_log)
    if (c.int_no != 0x21 && (service || c.int_no != 0x78)) out.push_back({c.int_no, c.in.ax});
  return out;
}

// A call with the registers that the stop and fade commands set.
struct CommandCall {
  uint8_t int_no;
  uint16_t ax, bx, dx;
  bool operator==(const CommandCall&) const = default;
};
inline std::ostream& operator<<(std::ostream& os, const CommandCall& c) {
  return os << std::hex << "INT " << int(c.int_no) << " AX=" << c.ax << " BX=" << c.bx
            << " DX=" << c.dx;
}

// Every call of the last run with AX, BX and DX; with `dos` false, DOS's left out.
inline std::vector<CommandCall> command_calls(const Machine& m, bool dos) {
  std::vector<CommandCall> v;
  for (const CallRecord& c : m.call_log)
    if (dos || c.int_no != 0x21) v.push_back({c.int_no, c.in.ax, c.in.bx, c.in.dx});
  return v;
}

}  // namespace tavik::test
