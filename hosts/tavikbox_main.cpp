#include <iostream>

#include "box/box.h"

int main(int argc, char** argv) {
  return tavik::tavikbox_main(argc, argv, std::cout, std::cerr);
}
