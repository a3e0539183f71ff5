// Shared pieces of the tests for rows 5 to 7 and 56 to 59: the lines those paths print
// besides the ones in pmd_test_util.h.
#pragma once

#include <string>

#include "tests/support/world.h"
#include "tests/unit/pmd_test_util.h"

namespace tavik::test::p6 {

inline std::string buffer_line() {
  return green("バッファプログラム taviksp ver.1.2e の常駐を確認しました");
}
inline std::string need_buffer_line() {
  return red("このデータの演奏には taviksp.exe の常駐が必要です");
}
inline std::string too_small_line(unsigned bytes) {
  return red("このデータには " + std::to_string(bytes) + " バイトの taviksp バッファが必要です");
}
inline std::string unsupported_line(const std::string& name) {
  return red(name + " は tavik サポート外のデータです");
}
inline std::string found_lines(const std::string& name) {
  return data_line(name) + resident_line(name);
}
inline std::string missing_lines(const std::string& name) {
  return data_line(name) + missing_line(name);
}
// A song comment as the PLAY6 paths print it: an empty line, the text framed by rules.
inline std::string comment_block(const std::string& text_cp932) {
  const std::string rule(80, '-');
  return "\n" + rule + "\x1b[37m" + text_cp932 + "\x1b[37m" + rule + "\n";
}

}  // namespace tavik::test::p6
