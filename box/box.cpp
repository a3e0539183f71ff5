// tavikbox's command line: the commands of the table (box/commands.h) as subcommands, the
// program's own options, and every failure turned into one line and an exit code.
#include "box/box.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <ostream>
#include <string_view>
#include <vector>

#include "box/commands.h"
#include "machine/memory/host_error.h"

namespace tavik {

namespace {

constexpr std::string_view kFooter =
    "Environment:\n"
    "  TAVIK_MACHINE  the saved machine (default $XDG_STATE_HOME/tavik/machine,\n"
    "                 or ~/.local/state/tavik/machine)\n"
    "\n"
    "Exit codes:\n"
    "    0  done\n"
    "    1  refused: an unknown or absent stand-in, a taken vector, a bad option value,\n"
    "       nothing to dump; list or rip could not take a file or a song\n"
    "    2  a usage error\n"
    "  125  a host failure (the saved machine, out of memory or file descriptors, the\n"
    "       host system); the saved machine is unchanged\n";

std::string command_names() {
  std::string names;
  for (const Command& c : box_commands())
    names += (names.empty() ? "" : ", ") + std::string(c.name);
  return names;
}

bool known_command(std::string_view word) {
  const std::span<const Command> commands = box_commands();
  return std::any_of(commands.begin(), commands.end(),
                     [&](const Command& c) { return word == c.name; });
}

// A value an option refuses: CLI11 says "--NAME: " before the check's own line.
std::string refusal_line(const CLI::ValidationError& e) {
  const std::string what = e.what();
  const size_t colon = what.find(": ");
  return colon == std::string::npos ? what : what.substr(colon + 2);
}

}  // namespace

int tavikbox_main(int argc, char** argv, std::ostream& out, std::ostream& err) {
  CLI::App app{"tavikbox: manages the machine that tavik and taviksp run in", "tavikbox"};
  app.require_subcommand(1);
  app.footer(std::string(kFooter));
  app.set_version_flag("-V,--version", "tavikbox (Tavik) " TAVIK_VERSION);

  CommandArgs args;
  std::vector<std::pair<const Command*, CLI::App*>> subcommands;
  for (const Command& c : box_commands()) {
    CLI::App* sub = app.add_subcommand(c.name, c.help);
    c.options(*sub, args);
    subcommands.emplace_back(&c, sub);
  }

  // What CLI11 would say here ("A subcommand is required", or the word taken for an extra
  // argument) does not tell a user what went wrong.
  if (argc < 2) {
    err << "tavikbox: a command is required: " << command_names()
        << " (tavikbox --help shows them)\n";
    return kBoxUsage;
  }
  if (const std::string_view first = argv[1];
      !first.empty() && first[0] != '-' && !known_command(first)) {
    err << "tavikbox: unknown command '" << first << "'; the commands are " << command_names()
        << " (tavikbox --help shows them)\n";
    return kBoxUsage;
  }

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    out << app.help();
    return 0;
  } catch (const CLI::CallForAllHelp&) {
    out << app.help("", CLI::AppFormatMode::All);
    return 0;
  } catch (const CLI::CallForVersion& e) {
    out << e.what() << "\n";
    return 0;
  } catch (const CLI::ValidationError& e) {
    // A value outside an option's set or range is a refused value, in the option's words.
    err << "tavikbox: " << refusal_line(e) << "\n";
    return kBoxRefused;
  } catch (const CLI::ParseError& e) {
    err << "tavikbox: " << e.what() << " (tavikbox --help shows the commands)\n";
    return kBoxUsage;
  }

  try {
    for (auto& [command, sub] : subcommands)
      if (sub->parsed()) return command->run(*sub, args, out, err);
  } catch (const BoxError& e) {
    err << "tavikbox: " << e.line << "\n";
    return e.code;
  } catch (const std::exception& e) {
    // Out of memory, of file descriptors, and every other failure of the host end here
    // as one line; a command that changes the machine saves only after its work is done.
    err << host_failure_line("tavikbox", e) << std::flush;
    return kHostErrorExit;
  }
  return 0;
}

}  // namespace tavik
