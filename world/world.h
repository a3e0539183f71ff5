// The native routine kinds of the whole machine, as every host program and test gives
// them to the machine: the DOS kernel, the taviksp service and the stand-ins.
#pragma once

#include "machine/kernel/routines.h"

namespace tavik {

RoutineKinds world_routine_kinds();

}  // namespace tavik
