#include "world/world.h"

#include "buffer/taviksp.h"
#include "machine/dos/dos.h"
#include "machine/kernel/bios.h"
#include "residents/standin.h"

namespace tavik {

namespace {
const RoutineKind kWorldKinds[] = {
    {"dos", &Dos::int21},
    {kBiosRoutine, &bios_service},
    {kTavikspRoutine, &taviksp_service},
    {kStandinRoutine, &standin_routine, &standin_end_of_run},
};
}  // namespace

RoutineKinds world_routine_kinds() {
  return kWorldKinds;
}

}  // namespace tavik
