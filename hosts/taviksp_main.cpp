#include "buffer/taviksp.h"
#include "hosts/world.h"
#include "machine/host_run.h"

int main(int argc, char** argv) {
  return tavik::host_run_program("TAVIKSP", tavik::taviksp_main, tavik::world_routine_kinds(),
                                 argc, argv);
}
