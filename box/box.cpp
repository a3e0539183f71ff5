// tavikbox's commands. Each one locks and loads the saved machine, does its work, and
// saves the machine only when it changed something.
#include "box/box.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <ostream>
#include <string_view>
#include <vector>

#include "box/dump.h"
#include "box/list.h"
#include "box/listen.h"
#include "box/play.h"
#include "box/rip.h"
#include "box/run.h"
#include "box/sound_commands.h"
#include "hosts/world.h"
#include "machine/genuine_program.h"
#include "machine/saved_machine.h"
#include "residents/standin.h"

namespace tavik {

namespace {

using Json = nlohmann::ordered_json;

// A refusal or usage error: one English line for standard error, and the exit code.
struct BoxError {
  int code;
  std::string line;
};

std::string format(const char* fmt, auto... args) {
  char b[256];
  std::snprintf(b, sizeof b, fmt, args...);
  return b;
}

std::string dump_json(const Json& j) {
  return j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

const StandinDef& known_standin(const std::string& name) {
  const StandinDef* def = find_standin(name);
  if (!def)
    throw BoxError{kBoxRefused,
                   "unknown stand-in '" + name + "' (tavikbox load --help lists them)"};
  return *def;
}

// NAME [--option VALUE | --option=VALUE | --flag]...
struct LoadRequest {
  const StandinDef* def = nullptr;
  std::map<std::string, std::string> options;
  bool help = false;
};

LoadRequest parse_load(const std::vector<std::string>& args) {
  LoadRequest req;
  for (const std::string& a : args)
    if (a == "--help" || a == "-h") req.help = true;
  if (args.empty() || args[0].empty() || args[0][0] == '-') {
    if (req.help) return req;
    throw BoxError{kBoxUsage, "load needs the stand-in's name first: tavikbox load NAME [OPTIONS]"};
  }
  req.def = &known_standin(args[0]);
  if (req.help) return req;
  std::vector<StandinOption> known = standin_options(*req.def);
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a.size() < 3 || a.compare(0, 2, "--") != 0)
      throw BoxError{kBoxUsage, "unexpected argument '" + a + "' (options are --NAME VALUE)"};
    std::string key = a.substr(2);
    std::optional<std::string> value;
    if (size_t eq = key.find('='); eq != std::string::npos) {
      value = key.substr(eq + 1);
      key.resize(eq);
    }
    auto it = std::find_if(known.begin(), known.end(),
                           [&](const StandinOption& o) { return o.name == key; });
    if (it == known.end())
      throw BoxError{kBoxRefused, std::string(req.def->name) + " has no option --" + key +
                                      " (tavikbox load --help lists its options)"};
    if (it->value.empty()) {
      if (value) throw BoxError{kBoxRefused, "--" + key + " takes no value"};
      value = "";
    } else if (!value) {
      if (i + 1 >= args.size())
        throw BoxError{kBoxRefused, "--" + key + " needs a value (" + std::string(it->value) + ")"};
      value = args[++i];
    }
    if (req.options.count(key)) throw BoxError{kBoxRefused, "--" + key + " is given twice"};
    req.options[key] = *value;
  }
  return req;
}

class Box {
 public:
  Box(std::ostream& out) : out_(out), path_(default_machine_path()) {}

  void reset() {
    // A fresh machine whatever the file holds, so that reset also replaces a damaged one.
    SavedMachine sm(path_, world_routine_kinds(), SavedMachine::Start::kFresh);
    sm.save();
  }

  void load(const std::vector<std::string>& args) {
    LoadRequest req = parse_load(args);
    if (req.help) {
      out_ << (req.def ? standin_entry(*req.def) : load_help());
      return;
    }
    SavedMachine sm(path_, world_routine_kinds());
    Machine& m = sm.machine();
    std::string error = load_standin(m, *req.def, req.options);
    if (!error.empty()) throw BoxError{kBoxRefused, error};
    const ResidentRecord& rec = m.residents.at(std::string(req.def->name));
    sm.save();
    out_ << rec.name << " is resident on ";
    for (size_t i = 0; i < rec.vectors.size(); ++i)
      out_ << (i ? ", " : "") << format("INT %02Xh", rec.vectors[i]);
    out_ << format(" at segment %04Xh", rec.segment);
    if (rec.buffer_segment != 0)
      out_ << format(", with a buffer of %u bytes at %04Xh", rec.buffer_bytes, rec.buffer_segment);
    out_ << "\n";
  }

  void unload(const std::string& name) {
    if (name == "taviksp")
      throw BoxError{kBoxRefused, "taviksp is not a stand-in: run taviksp again to remove it"};
    if (find_standin(name) == nullptr) {
      // A genuine program that stayed resident, by its file's name.
      SavedMachine sm(path_, world_routine_kinds());
      std::optional<std::string> key = find_genuine(sm.machine(), name);
      if (!key)
        throw BoxError{kBoxRefused, "'" + name +
                                        "' is neither a stand-in (tavikbox load --help lists "
                                        "them) nor a resident program (tavikbox status)"};
      std::string error = unload_genuine(sm.machine(), *key);
      if (!error.empty()) throw BoxError{kBoxRefused, error};
      sm.save();
      return;
    }
    SavedMachine sm(path_, world_routine_kinds());
    std::string error = unload_standin(sm.machine(), name);
    if (!error.empty()) throw BoxError{kBoxRefused, error};
    sm.save();
  }

  // The commands that only read take the machine read-only: they work in a directory that
  // cannot be written and never change the file.
  void status(bool json) {
    SavedMachine sm(path_, world_routine_kinds(), SavedMachine::Start::kReadOnly);
    out_ << (json ? dump_json(status_json(sm.machine())) : status_text(sm.machine()));
  }

  void calls(bool json) {
    SavedMachine sm(path_, world_routine_kinds(), SavedMachine::Start::kReadOnly);
    out_ << (json ? dump_json(calls_json(sm.machine())) : calls_text(sm.machine()));
  }

  void mem() {
    SavedMachine sm(path_, world_routine_kinds(), SavedMachine::Start::kReadOnly);
    out_ << mem_text(sm.machine());
  }

  void dump(const std::string& name, const std::string& file, bool force) {
    std::vector<uint8_t> bytes;
    {
      SavedMachine sm(path_, world_routine_kinds(), SavedMachine::Start::kReadOnly);
      Machine& m = sm.machine();
      if (name == "taviksp") {
        std::optional<TavikspBuffer> b = taviksp_buffer(m);
        if (!b) throw BoxError{kBoxRefused, "taviksp is not resident"};
        bytes = m.mem.read_vector(FarPtr(b->segment, 0), b->bytes);
      } else {
        known_standin(name);
        auto it = m.residents.find(name);
        if (it == m.residents.end()) throw BoxError{kBoxRefused, name + " is not resident"};
        if (it->second.song.empty() && !it->second.file)
          throw BoxError{kBoxRefused, name + " holds no song yet"};
        bytes = it->second.song;
      }
    }
    const std::string error =
        write_dump(bytes, file, {.force = force, .machine_path = path_}, out_);
    if (!error.empty()) throw BoxError{kBoxRefused, error};
  }

  static std::string load_help() {
    return "Makes a stand-in driver resident: tavikbox load NAME [OPTIONS]\n"
           "Options are given as --NAME VALUE or --NAME=VALUE; flags have no value.\n\n" +
           standin_listing();
  }

 private:
  std::ostream& out_;
  std::string path_;
};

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

std::string command_names(const CLI::App& app) {
  std::string names;
  for (const CLI::App* c : app.get_subcommands({}))
    names += (names.empty() ? "" : ", ") + c->get_name();
  return names;
}

}  // namespace

int tavikbox_main(int argc, char** argv, std::ostream& out, std::ostream& err) {
  CLI::App app{"tavikbox: manages the machine that tavik and taviksp run in", "tavikbox"};
  app.require_subcommand(1);
  app.footer(std::string(kFooter));

  CLI::App* reset = app.add_subcommand("reset", "a freshly booted machine, nothing resident");
  CLI::App* load =
      app.add_subcommand("load", "makes the stand-in NAME resident: load NAME [OPTIONS]");
  load->prefix_command();
  load->set_help_flag();  // its help lists the stand-ins; see Box::load
  CLI::App* unload = app.add_subcommand(
      "unload", "removes the stand-in or resident program NAME: vectors restored, memory freed");
  std::string unload_name;
  unload->add_option("NAME", unload_name, "the stand-in, or the resident program's file name")
      ->required();
  CLI::App* run = app.add_subcommand(
      "run",
      "runs a genuine DOS program (the game's own driver) in the machine: run FILE [ARGS...]");
  run->prefix_command();
  run->set_help_flag();  // its help is the command's own; see run_command
  CLI::App* status =
      app.add_subcommand("status", "what is resident, on which vectors, what each holds and does");
  bool status_json_flag = false;
  status->add_flag("--json", status_json_flag, "as JSON");
  CLI::App* calls =
      app.add_subcommand("calls", "the interrupts the last tavik or taviksp run issued");
  bool calls_json_flag = false;
  calls->add_flag("--json", calls_json_flag, "as JSON");
  CLI::App* dump =
      app.add_subcommand("dump", "writes what NAME holds to FILE (taviksp: its whole buffer)");
  std::string dump_name, dump_file;
  dump->add_option("NAME", dump_name, "a stand-in, or taviksp")->required();
  dump->add_option("FILE", dump_file, "the file to write; - for standard output")->required();
  bool dump_force = false;
  dump->add_flag("--force", dump_force, "replace FILE if it exists");
  CLI::App* mem =
      app.add_subcommand("mem", "the memory map: memory control blocks and hooked vectors");
  CLI::App* list = app.add_subcommand(
      "list", "what the player makes of game files: format, driver, songs and titles");
  std::vector<std::string> list_files;
  bool list_json_flag = false;
  list->add_option("FILE", list_files, "game files, or directories of them")->required();
  list->add_flag("--json", list_json_flag, "as JSON");
  bool list_recursive = false;
  list->add_flag("-r,--recursive", list_recursive, "walk directories, in name order");
  CLI::App* rip = app.add_subcommand(
      "rip", "writes songs as their drivers receive them: rip FILE [N...] [-o DIR]");
  std::vector<std::string> rip_args;
  std::string rip_dir = ".";
  rip->add_option("FILE", rip_args, "game files (each followed by song numbers), or directories")
      ->required();
  rip->add_option("-o,--output", rip_dir, "the directory to write the songs to (default: .)");
  RipSettings rip_settings;
  rip->add_flag("--json", rip_settings.json, "one JSON object per song, and a summary");
  rip->add_flag("--force", rip_settings.force,
                "replace existing files (never a file the same rip reads)");
  rip->add_flag("--render", rip_settings.render,
                "also renders each song through the saved machine's genuine driver, beside it");
  add_render_options(*rip, rip_settings.render_options, "with --render: the length (default: 180)");
  CLI::App* play =
      app.add_subcommand("play", "loads what a song needs and plays it with tavik: play FILE [N]");
  PlayRequest play_request;
  play->add_option("FILE", play_request.file, "the game file")->required();
  play->add_option("N", play_request.number, "the song number, for an archive");
  play->add_option("--render", play_request.render,
                   "then renders what the genuine driver plays to OUT (WAV or FLAC; - is "
                   "standard output)");
  add_render_options(*play, play_request.render_options,
                     "with --render: the length (default: 180)");
  SoundCommands sound(app);
  ListenCommand listen(app);

  if (argc == 2 && std::string_view(argv[1]) == "--version") {
    out << "tavikbox (Tavik) " TAVIK_VERSION "\n";
    return 0;
  }
  // What CLI11 would say here ("A subcommand is required", or the word taken for an extra
  // argument) does not tell a user what went wrong.
  if (argc < 2) {
    err << "tavikbox: a command is required: " << command_names(app)
        << " (tavikbox --help shows them)\n";
    return kBoxUsage;
  }
  if (const std::string_view first = argv[1]; !first.empty() && first[0] != '-') {
    const auto commands = app.get_subcommands({});
    if (std::none_of(commands.begin(), commands.end(),
                     [&](const CLI::App* c) { return c->check_name(std::string(first)); })) {
      err << "tavikbox: unknown command '" << first << "'; the commands are " << command_names(app)
          << " (tavikbox --help shows them)\n";
      return kBoxUsage;
    }
  }

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    out << app.help();
    return 0;
  } catch (const CLI::CallForAllHelp&) {
    out << app.help("", CLI::AppFormatMode::All);
    return 0;
  } catch (const CLI::ParseError& e) {
    err << "tavikbox: " << e.what() << " (tavikbox --help shows the commands)\n";
    return kBoxUsage;
  }

  try {
    // list and rip work in scratch machines only: the saved machine is neither read nor
    // written, nor even looked for.
    if (*list)
      return list_command(list_files, {.json = list_json_flag, .recursive = list_recursive}, out,
                          err);
    if (*rip) {
      rip_settings.out_dir = rip_dir;
      return rip_command(rip_args, rip_settings, out, err);
    }
    if (sound.chosen()) return sound.run(out, err);
    if (listen.chosen()) return listen.run(out, err);
    if (*run) return run_command(run->remaining(), out, err);

    Box box(out);  // finding the machine's path can fail too (no home directory)
    if (*reset) box.reset();
    if (*load) box.load(load->remaining());
    if (*unload) box.unload(unload_name);
    if (*status) box.status(status_json_flag);
    if (*calls) box.calls(calls_json_flag);
    if (*dump) box.dump(dump_name, dump_file, dump_force);
    if (*play) return play_command(play_request, out, err);
    if (*mem) box.mem();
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
