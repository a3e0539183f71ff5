// tavikbox's commands as one table: each row is a command's name, its line of help, the
// options and arguments it takes, and the work it does once the command line is read.
// The table is read top to bottom in the order `tavikbox --help` lists the commands.
#pragma once

#include <CLI/CLI.hpp>
#include <iosfwd>
#include <span>
#include <string>
#include <vector>

#include "box/list.h"
#include "box/listen.h"
#include "box/play.h"
#include "box/rip.h"
#include "box/sound_commands.h"

namespace tavik {

// A refusal or usage error of a command: one English line for standard error (without the
// program's name), and the exit code.
struct BoxError {
  int code;
  std::string line;
};

// What the command line gave, filled by the chosen command's options.
struct CommandArgs {
  std::string name, file;          // unload NAME; dump NAME FILE
  std::vector<std::string> files;  // list FILE...; rip FILE [N...]...
  bool json = false, force = false;
  ListOptions list;
  RipSettings rip;
  PlayRequest play;
  SoundCommands sound;
  ListenRequest listen;
};

struct Command {
  const char* name;
  const char* help;
  // Adds the command's arguments and options to its part of the command line.
  void (*options)(CLI::App& command, CommandArgs& args);
  // Does the work; returns the exit code, or throws BoxError (a refusal) or any other
  // exception (a failure of the host).
  int (*run)(CLI::App& command, CommandArgs& args, std::ostream& out, std::ostream& err);
};

std::span<const Command> box_commands();

}  // namespace tavik
