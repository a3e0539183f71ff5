// Shared pieces of the tests for rows 5 to 7 and 56 to 59: the lines those paths print
// besides the ones in tests/support/expect.h and pmd_test_util.h.
#pragma once

#include <string>

#include "tests/support/expect.h"
#include "tests/support/world.h"
#include "tests/unit/pmd_test_util.h"

namespace tavik::test::p6 {

// A song comment as the PLAY6 paths print it: an empty line, the text framed by rules.
inline std::string comment_block(const std::string& text_cp932) {
  const std::string rule(80, '-');
  return "\n" + rule + "\x1b[37m" + text_cp932 + "\x1b[37m" + rule + "\n";
}

}  // namespace tavik::test::p6
