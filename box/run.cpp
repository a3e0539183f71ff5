/*
 * Runs one DOS program from a host file inside the saved machine and hands its output and exit
 * code back to the shell. Arguments are checked first, so a refused call never opens the machine.
 * After that the order is load, run, save, print: the program's console text is held in the result
 * until the save has succeeded, then converted for the host's console mode. An exception on the
 * way becomes one error line and kHostErrorExit.
 */
#include "box/run.h"

#include <filesystem>
#include <ostream>
#include <string_view>

#include "box/box.h"
#include "machine/kernel/genuine_program.h"
#include "machine/kernel/guest.h"
#include "machine/memory/host_error.h"
#include "machine/saved/host_run.h"
#include "machine/saved/saved_machine.h"
#include "machine/text/console.h"
#include "world/world.h"

namespace tavik {

namespace {

constexpr const char* kRunHelp =
    "Runs a genuine DOS program in the saved machine: tavikbox run FILE [ARGS...]\n"
    "\n"
    "FILE is a .COM or .EXE program on the host; ARGS reach it as its command tail.\n"
    "Its output goes to the console (as TAVIK_CONSOLE says) and its exit code is\n"
    "tavikbox's. A program that stays resident (a music driver) is a resident of the\n"
    "machine like a stand-in: `tavikbox status` shows it by its file's name, and\n"
    "`tavikbox unload NAME` removes it.\n"
    "\n"
    "Tavik ships no drivers: point it at the game's own driver, e.g.\n"
    "  tavikbox run /path/to/game/PMD.COM\n"
    "\n"
    "Exit codes: the program's own; 1 when FILE does not exist or its name does not\n"
    "end in .COM or .EXE; 2 without FILE; 125 when FILE is no program that fits the\n"
    "machine, when the program faults or waits for ever (the line names it and the\n"
    "address) or when the saved machine cannot be used, and then the saved machine is\n"
    "unchanged.\n";

// The tail must be given in upper case, since only s is folded. For "pmd.com" and ".COM" the
// comparison starts at index 7 - 4 = 3, and 'c' (99) becomes 'C' (67). Bytes outside a-z are
// compared as they are.
bool ends_with_ascii_case(const std::string& s, std::string_view tail) {
  if (s.size() < tail.size()) return false;
  for (size_t i = 0; i < tail.size(); ++i) {
    const char c = s[s.size() - tail.size() + i];
    if ((c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c) != tail[i]) return false;
  }
  return true;
}

// What the program printed, for the host: DOS's CR LF stays only where the bytes are
// shown unchanged; elsewhere a line ends in LF. It ends with a line break, so that the
// shell's prompt starts a line of its own.
std::string program_output(const std::string& console, ConsoleMode mode) {
  std::string text = render_console(console, mode);
  const bool sjis = mode == ConsoleMode::kSjis;
  if (!sjis) {
    std::string lf;
    lf.reserve(text.size());
    // Drops a CR only when an LF follows: "A\r\nB" becomes "A\nB", while a lone CR, which returns
    // to the start of the line, stays.
    for (size_t i = 0; i < text.size(); ++i)
      if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) lf.push_back(text[i]);
    text = std::move(lf);
  }
  // A program that printed nothing gets no line break added.
  if (!text.empty() && text.back() != '\n') text += sjis ? "\r\n" : "\n";
  return text;
}

}  // namespace

int run_command(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.empty()) {
    err << "tavikbox: run needs the program's file: tavikbox run FILE [ARGS...]\n";
    return kBoxUsage;
  }
  // Only the first argument is looked at, so a --help after FILE reaches the program.
  if (args[0] == "--help" || args[0] == "-h") {
    out << kRunHelp;
    return 0;
  }
  // As the DOS command line runs them: only .COM and .EXE files are programs.
  if (!ends_with_ascii_case(args[0], ".COM") && !ends_with_ascii_case(args[0], ".EXE")) {
    err << "tavikbox: " << shown_program_name(args[0])
        << " is not a program: only a file whose name ends in .COM or .EXE runs\n";
    return kBoxRefused;
  }
  std::error_code ec;
  // With ec given, a failed lookup returns false instead of throwing, which matters because this
  // is still outside the try block.
  if (!std::filesystem::exists(args[0], ec)) {
    err << "tavikbox: there is no file " << shown_program_name(args[0]) << "\n";
    return kBoxRefused;
  }
  try {
    std::vector<std::string> dos_args{genuine_name(args[0])};
    for (size_t i = 1; i < args.size(); ++i) dos_args.push_back(host_argument_in_cp932(args[i]));
    const ConsoleMode mode = console_mode_for_stdout("tavikbox");
    GenuineResult result;
    {
      SavedMachine sm(default_machine_path(), world_routine_kinds());
      result = run_genuine_program(sm.machine(), args[0], dos_args);
      // Reached only when the run returns; an exception from it skips the save. A nonzero exit
      // code from the program is still saved.
      sm.save();
    }
    out << program_output(result.console, mode);
    out.flush();
    return result.code;
  } catch (const std::exception& e) {
    out.flush();
    err << host_failure_line("tavikbox", e) << std::flush;
    return kHostErrorExit;
  }
}

}  // namespace tavik
