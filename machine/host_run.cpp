#include "machine/host_run.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "machine/console.h"
#include "machine/cp932.h"
#include "machine/saved_machine.h"

namespace tavik {

namespace {

// Writes everything; a reader that went away (EPIPE) is not an error of the program.
void write_fully(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace

int host_run_program(std::string_view program_name, ProgramMain main, RoutineKinds kinds, int argc,
                     char** argv) {
  // Output goes to a pipe often; a closed one must not kill the run after the save.
  std::signal(SIGPIPE, SIG_IGN);
  try {
    std::vector<std::string> args{std::string(program_name)};
    for (int i = 1; i < argc; ++i) {
      std::optional<std::string> converted = utf8_to_cp932(argv[i]);
      if (!converted)
        throw HostError("tavik: the argument \"" + std::string(argv[i]) +
                        "\" has no Shift-JIS form; use a name made of characters that Shift-JIS "
                        "has");
      args.push_back(std::move(*converted));
    }
    const ConsoleMode mode = console_mode_from_env();
    std::string console;
    int code = 0;
    {
      SavedMachine saved(default_machine_path(), kinds);
      code = run_program(saved.machine(), program_name, std::move(args), main, &console);
      saved.save();
    }
    // Only now, so that what the user sees and what the machine holds agree.
    write_fully(STDOUT_FILENO, render_console(console, mode));
    return code;
  } catch (const HostError& e) {
    const std::string line = std::string(e.what()) + "\n";
    write_fully(STDERR_FILENO, line);
    return kHostErrorExit;
  }
}

}  // namespace tavik
