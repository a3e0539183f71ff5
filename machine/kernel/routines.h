// Native routines: host code that the machine runs when a software interrupt's vector
// points at the routine's address. A routine is registered at a linear address with its
// kind (which host code) and instance (whose state, usually the owner's segment). The
// registry is part of the saved machine; the kinds are a constant table given to the
// machine when it is made.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "machine/memory/far_ptr.h"
#include "machine/memory/regs.h"

namespace tavik {

class Machine;

using RoutineFn = void (*)(Machine& machine, uint16_t instance, uint8_t int_no, Regs& regs);

// Called for each registered routine of the kind when a program run ends, while the
// run's write journal still exists (a driver that notes what a run left in its buffer).
using RoutineEndOfRunFn = void (*)(Machine& machine, uint16_t instance);

struct RoutineKind {
  std::string_view name;  // stable: stored in the saved machine
  RoutineFn fn;
  RoutineEndOfRunFn end_of_run = nullptr;
};

struct RoutineRef {
  std::string kind;
  uint16_t instance = 0;
};

using RoutineKinds = std::span<const RoutineKind>;

}  // namespace tavik
