#include <iostream>

#include "box/box.h"
#include "machine/host_error.h"

int main(int argc, char** argv) {
  try {
    return tavik::tavikbox_main(argc, argv, std::cout, std::cerr);
  } catch (const std::exception& e) {
    // What fails before a command runs (out of memory while the options are set up).
    std::cerr << tavik::host_failure_line("tavikbox", e) << std::flush;
    return tavik::kHostErrorExit;
  }
}
