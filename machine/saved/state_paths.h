// Where the saved machine lives when no file is named.
#pragma once

#include <string>

namespace tavik {

// $TAVIK_MACHINE, else $XDG_STATE_HOME/tavik/machine, else ~/.local/state/tavik/machine.
std::string default_machine_path();

}  // namespace tavik
