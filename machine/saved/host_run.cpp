#include "machine/saved/host_run.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "machine/saved/machine_file.h"
#include "machine/saved/saved_machine.h"
#include "machine/text/console.h"
#include "machine/text/cp932.h"

namespace tavik {

namespace {

// Writes everything; a reader that went away (EPIPE) is not an error of the program.
void write_fully(int fd, std::string_view data) {
  (void)write_all(fd, data);
}

// An argument as a message shows it: bytes that are not UTF-8 and control characters as
// \xHH, and a long one cut after its first 60 characters with its length given.
std::string shown(std::string_view arg) {
  constexpr size_t kShown = 60;
  std::string out;
  size_t chars = 0, i = 0;
  while (i < arg.size() && chars < kShown) {
    const uint8_t c = static_cast<uint8_t>(arg[i]);
    size_t len = c < 0x80                 ? 1
                 : c >= 0xC2 && c <= 0xDF ? 2
                 : c >= 0xE0 && c <= 0xEF ? 3
                 : c >= 0xF0 && c <= 0xF4 ? 4
                                          : 0;
    // A whole character only when it is well-formed UTF-8 on its own.
    if (len > 1 && (i + len > arg.size() || !is_utf8(arg.substr(i, len)))) len = 0;
    if (len == 0 || c < 0x20 || c == 0x7F) {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
      i += 1;
    } else {
      out.append(arg.substr(i, len));
      i += len;
    }
    ++chars;
  }
  if (i < arg.size()) out += "... (" + std::to_string(arg.size()) + " bytes)";
  return out;
}

}  // namespace

// The host's argument in CP932, or the host-level failure that it has no such form.
std::string host_argument_in_cp932(std::string_view arg) {
  if (std::optional<std::string> converted = utf8_to_cp932(arg)) return std::move(*converted);
  if (!is_utf8(arg))
    throw HostError("the argument \"" + shown(arg) +
                    "\" is not valid UTF-8; give names as UTF-8 text");
  // Name the first character that has none.
  std::string which;
  for (size_t i = 0; i < arg.size();) {
    const uint8_t c = static_cast<uint8_t>(arg[i]);
    const size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    if (!utf8_to_cp932(arg.substr(i, len))) {
      uint32_t cp = len == 1 ? c : c & (0x7F >> len);
      for (size_t k = 1; k < len; ++k) cp = cp << 6 | (static_cast<uint8_t>(arg[i + k]) & 0x3F);
      char code[16];
      std::snprintf(code, sizeof code, "U+%04X", cp);
      which = std::string(" (") + code + " is not in Shift-JIS)";
      break;
    }
    i += len;
  }
  throw HostError("the argument \"" + shown(arg) + "\" has no Shift-JIS form" + which +
                  "; use a name made of characters that Shift-JIS has");
}

int host_run_program(const HostProgram& program, int argc, char** argv) {
  // Output goes to a pipe often; a closed one must not kill the run after the save.
  std::signal(SIGPIPE, SIG_IGN);
  if (argc == 2) {
    const std::string_view only = argv[1];
    if (only == "--help" || only == "-h") {
      write_fully(STDOUT_FILENO, program.help);
      return 0;
    }
    if (only == "--version") {
      write_fully(STDOUT_FILENO, program.version);
      return 0;
    }
  }
  try {
    std::vector<std::string> args{std::string(program.dos_name)};
    for (int i = 1; i < argc; ++i) args.push_back(host_argument_in_cp932(argv[i]));
    const ConsoleChoice console_choice = console_mode_from_env(::isatty(STDOUT_FILENO) == 1);
    if (!console_choice.warning.empty())
      write_fully(STDERR_FILENO, std::string(program.name) + ": " + console_choice.warning + "\n");
    std::string console;
    int code = 0;
    {
      SavedMachine saved(default_machine_path(), program.kinds);
      code =
          run_program(saved.machine(), program.dos_name, std::move(args), program.main, &console);
      saved.save();
    }
    // Only now, so that what the user sees and what the machine holds agree.
    write_fully(STDOUT_FILENO, render_console(console, console_choice.mode));
    return code;
  } catch (const std::exception& e) {
    // The machine was not saved, so nothing of the run is kept.
    write_fully(STDERR_FILENO, host_failure_line(program.name, e));
    return kHostErrorExit;
  }
}

}  // namespace tavik
