// `tavikbox run FILE [ARGS...]`: runs a genuine DOS program (a game's own driver, given by
// the user) in the saved machine, with its output through the console and its exit code.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace tavik {

int run_command(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace tavik
