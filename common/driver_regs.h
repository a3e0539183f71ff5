// The one register block through which a DOS program issues every software interrupt.
// Zero at start and never reset: input registers and DS/ES persist from call to call.
#pragma once

#include <cstdint>

namespace tavik {

struct DriverRegs {
  struct Words {
    uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, cflag = 0, flags = 0;
  };
  Words input;
  Words output;
  struct Segments {
    uint16_t es = 0, cs = 0, ss = 0, ds = 0;
  } segments;
};

}  // namespace tavik
