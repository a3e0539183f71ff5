#include "hosts/world.h"
#include "machine/host_run.h"
#include "player/front/entry.h"

int main(int argc, char** argv) {
  return tavik::host_run_program("TAVIK", tavik::tavik_main, tavik::world_routine_kinds(), argc,
                                 argv);
}
