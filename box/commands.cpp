// tavikbox's commands. Each one that works on the saved machine locks and loads it, does
// its work, and saves the machine only when it changed something; list and rip work in
// scratch machines only, so the saved machine is neither read nor written, nor even looked
// for.
#include "box/commands.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <ostream>

#include "box/box.h"
#include "box/dump.h"
#include "box/printf_text.h"
#include "box/run.h"
#include "machine/kernel/genuine_program.h"
#include "machine/saved/saved_machine.h"
#include "residents/standin.h"
#include "world/world.h"

namespace tavik {

namespace {

using Json = nlohmann::ordered_json;

// Two-space indent, no ASCII escaping, and a newline at the end. The replace handler matters for
// text that is not valid UTF-8: bad bytes come out as the replacement character, where the
// library's default would throw and end the command as a host failure.
std::string dump_json(const Json& j) {
  return j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

// Looks a name up or throws the refusal, so callers get a reference and need no null check. dump
// calls it for the throw alone.
const StandinDef& known_standin(const std::string& name) {
  const StandinDef* def = find_standin(name);
  if (!def)
    throw BoxError{kBoxRefused,
                   "unknown stand-in '" + name + "' (tavikbox load --help lists them)"};
  return *def;
}

// The commands that only read take the machine read-only: they work in a directory that
// cannot be written and never change the file.
SavedMachine read_only_machine() {
  return SavedMachine(default_machine_path(), world_routine_kinds(),
                      SavedMachine::Start::kReadOnly);
}

// load NAME [--option VALUE | --option=VALUE | --flag]...: each stand-in has options of its
// own (standin_options), so they are read here from its table rather than declared.
struct LoadRequest {
  // Stays null in one case only: help was asked for with no name in front. load then shows the
  // whole listing instead of one entry.
  const StandinDef* def = nullptr;
  // Keyed by the name without its dashes. A flag is stored with an empty value, so its presence in
  // the map is what counts.
  std::map<std::string, std::string> options;
  bool help = false;
};

LoadRequest parse_load(const std::vector<std::string>& args) {
  LoadRequest req;
  // Help is looked for in every word before anything is checked, so `load NAME --nonsense --help`
  // shows help instead of refusing the option. It also wins where it stands in the place of an
  // option's value.
  for (const std::string& a : args)
    if (a == "--help" || a == "-h") req.help = true;
  // The order of the tests matters: args[0] exists only once args is known not to be empty, and
  // its first character only once the word is not empty.
  if (args.empty() || args[0].empty() || args[0][0] == '-') {
    if (req.help) return req;
    throw BoxError{kBoxUsage, "load needs the stand-in's name first: tavikbox load NAME [OPTIONS]"};
  }
  // Comes before the help return, so an unknown name is refused even with --help.
  req.def = &known_standin(args[0]);
  if (req.help) return req;
  std::vector<StandinOption> known = standin_options(*req.def);
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    // The length test turns away a bare `--`, which has no name after it.
    if (a.size() < 3 || a.compare(0, 2, "--") != 0)
      throw BoxError{kBoxUsage, "unexpected argument '" + a + "' (options are --NAME VALUE)"};
    std::string key = a.substr(2);
    std::optional<std::string> value;
    // Splits at the first equals sign, so `--key=a=b` gives key `key` and value `a=b`. The value
    // has to be copied out before resize cuts it off.
    if (size_t eq = key.find('='); eq != std::string::npos) {
      value = key.substr(eq + 1);
      key.resize(eq);
    }
    auto it = std::find_if(known.begin(), known.end(),
                           [&](const StandinOption& o) { return o.name == key; });
    if (it == known.end())
      throw BoxError{kBoxRefused, std::string(req.def->name) + " has no option --" + key +
                                      " (tavikbox load --help lists its options)"};
    // An option whose table entry has no value text is a flag. `--flag=` is refused as well, since
    // the optional is set even when nothing follows the sign.
    if (it->value.empty()) {
      if (value) throw BoxError{kBoxRefused, "--" + key + " takes no value"};
      value = "";
    } else if (!value) {
      // The next word is taken as the value whatever it looks like, so in `--a --b` the word `--b`
      // is the value of a. Advancing i here keeps the loop from reading that word again as an
      // option.
      if (i + 1 >= args.size())
        throw BoxError{kBoxRefused, "--" + key + " needs a value (" + std::string(it->value) + ")"};
      value = args[++i];
    }
    // Both spellings end up under the same key, so `--a 1 --a=2` is refused rather than letting
    // the later value win.
    if (req.options.count(key)) throw BoxError{kBoxRefused, "--" + key + " is given twice"};
    req.options[key] = *value;
  }
  return req;
}

std::string load_help() {
  return "Makes a stand-in driver resident: tavikbox load NAME [OPTIONS]\n"
         "Options are given as --NAME VALUE or --NAME=VALUE; flags have no value.\n\n" +
         standin_listing();
}

// The rows' work.

int reset(CLI::App&, CommandArgs&, std::ostream&, std::ostream&) {
  // A fresh machine whatever the file holds, so that reset also replaces a damaged one.
  SavedMachine sm(default_machine_path(), world_routine_kinds(), SavedMachine::Start::kFresh);
  sm.save();
  return 0;
}

// The command line is read in full before the saved machine is opened, so help and mistyped
// options never touch it.
int load(CLI::App& command, CommandArgs&, std::ostream& out, std::ostream&) {
  const LoadRequest req = parse_load(command.remaining());
  if (req.help) {
    out << (req.def ? standin_entry(*req.def) : load_help());
    return 0;
  }
  SavedMachine sm(default_machine_path(), world_routine_kinds());
  Machine& m = sm.machine();
  // An empty string means success. On a refusal the throw skips save, so whatever was done to the
  // machine in memory is dropped with it.
  std::string error = load_standin(m, *req.def, req.options);
  if (!error.empty()) throw BoxError{kBoxRefused, error};
  const ResidentRecord& rec = m.residents.at(std::string(req.def->name));
  // Saved before anything is printed, so the line below appears only once the change has been
  // kept.
  sm.save();
  out << rec.name << " is resident on ";
  // The separator goes before every vector but the first: 60h and 61h print as `INT 60h, INT 61h`.
  for (size_t i = 0; i < rec.vectors.size(); ++i)
    out << (i ? ", " : "") << format("INT %02Xh", rec.vectors[i]);
  out << format(" at segment %04Xh", rec.segment);
  if (rec.buffer_segment != 0)
    out << format(", with a buffer of %u bytes at %04Xh", rec.buffer_bytes, rec.buffer_segment);
  out << "\n";
  return 0;
}

int unload(CLI::App&, CommandArgs& args, std::ostream&, std::ostream&) {
  const std::string& name = args.name;
  if (name == "taviksp")
    throw BoxError{kBoxRefused, "taviksp is not a stand-in: run taviksp again to remove it"};
  SavedMachine sm(default_machine_path(), world_routine_kinds());
  std::string error;
  if (find_standin(name) != nullptr) {
    error = unload_standin(sm.machine(), name);
  } else {
    // A genuine program that stayed resident, by its file's name.
    std::optional<std::string> key = find_genuine(sm.machine(), name);
    // The key that find_genuine returns, not the word the user typed, is what unload_genuine is
    // given.
    if (!key)
      throw BoxError{kBoxRefused, "'" + name +
                                      "' is neither a stand-in (tavikbox load --help lists "
                                      "them) nor a resident program (tavikbox status)"};
    error = unload_genuine(sm.machine(), *key);
  }
  if (!error.empty()) throw BoxError{kBoxRefused, error};
  sm.save();
  return 0;
}

int status(CLI::App&, CommandArgs& args, std::ostream& out, std::ostream&) {
  SavedMachine sm = read_only_machine();
  out << (args.json ? dump_json(status_json(sm.machine())) : status_text(sm.machine()));
  return 0;
}

int calls(CLI::App&, CommandArgs& args, std::ostream& out, std::ostream&) {
  SavedMachine sm = read_only_machine();
  out << (args.json ? dump_json(calls_json(sm.machine())) : calls_text(sm.machine()));
  return 0;
}

// Works in two stages: copy the bytes out of the machine, then write them. The inner block
// destroys the SavedMachine before write_dump starts, so the machine is not held while the output
// is written.
int dump(CLI::App&, CommandArgs& args, std::ostream& out, std::ostream&) {
  const std::string& name = args.name;
  // Handed to write_dump along with the target, so that it knows which file is the saved machine.
  const std::string path = default_machine_path();
  std::vector<uint8_t> bytes;
  {
    SavedMachine sm = read_only_machine();
    Machine& m = sm.machine();
    if (name == "taviksp") {
      std::optional<TavikspBuffer> b = taviksp_buffer(m);
      if (!b) throw BoxError{kBoxRefused, "taviksp is not resident"};
      bytes = m.mem.read_vector(FarPtr(b->segment, 0), b->bytes);
    } else {
      known_standin(name);
      auto it = m.residents.find(name);
      if (it == m.residents.end()) throw BoxError{kBoxRefused, name + " is not resident"};
      // An empty song is refused only when no file is recorded either; with a file set, the dump
      // goes ahead with zero bytes.
      if (it->second.song.empty() && !it->second.file)
        throw BoxError{kBoxRefused, name + " holds no song yet"};
      // A copy, since the record goes away with the machine at the end of this block.
      bytes = it->second.song;
    }
  }
  const std::string error =
      write_dump(bytes, args.file, {.force = args.force, .machine_path = path}, out);
  if (!error.empty()) throw BoxError{kBoxRefused, error};
  return 0;
}

int mem(CLI::App&, CommandArgs&, std::ostream& out, std::ostream&) {
  SavedMachine sm = read_only_machine();
  out << mem_text(sm.machine());
  return 0;
}

// Has the signature of a row's options function, so the status and calls rows name it directly.
void json_flag(CLI::App& command, CommandArgs& args) {
  command.add_flag("--json", args.json, "as JSON");
}

// The lambdas capture nothing, which is what lets them convert to the plain function pointers in
// Command. Whatever a row needs must therefore come through its arguments.
const Command kCommands[] = {
    {"reset", "a freshly booted machine, nothing resident", [](CLI::App&, CommandArgs&) {}, reset},
    {"load", "makes the stand-in NAME resident: load NAME [OPTIONS]",
     [](CLI::App& c, CommandArgs&) {
       // Leaves the words after `load` unparsed, in remaining(), where parse_load reads them.
       // CLI11 would otherwise reject options it was never told about.
       c.prefix_command();
       c.set_help_flag();  // its help lists the stand-ins
     },
     load},
    {"unload", "removes the stand-in or resident program NAME: vectors restored, memory freed",
     [](CLI::App& c, CommandArgs& a) {
       // Options are bound to fields of the one CommandArgs that all rows share. unload and dump
       // can both use name because exactly one subcommand is accepted per run.
       c.add_option("NAME", a.name, "the stand-in, or the resident program's file name")
           ->required();
     },
     unload},
    {"run", "runs a genuine DOS program (the game's own driver) in the machine: run FILE [ARGS...]",
     [](CLI::App& c, CommandArgs&) {
       // Without this, options meant for the DOS program would be taken as tavikbox's own.
       c.prefix_command();
       c.set_help_flag();  // its help is the command's own
     },
     [](CLI::App& c, CommandArgs&, std::ostream& out, std::ostream& err) {
       return run_command(c.remaining(), out, err);
     }},
    {"status", "what is resident, on which vectors, what each holds and does", json_flag, status},
    {"calls", "the interrupts the last tavik or taviksp run issued", json_flag, calls},
    {"dump", "writes what NAME holds to FILE (taviksp: its whole buffer)",
     [](CLI::App& c, CommandArgs& a) {
       c.add_option("NAME", a.name, "a stand-in, or taviksp")->required();
       c.add_option("FILE", a.file, "the file to write; - for standard output")->required();
       c.add_flag("--force", a.force, "replace FILE if it exists");
     },
     dump},
    {"mem", "the memory map: memory control blocks and hooked vectors",
     [](CLI::App&, CommandArgs&) {}, mem},
    {"list", "what the player makes of game files: format, driver, songs and titles",
     [](CLI::App& c, CommandArgs& a) {
       c.add_option("FILE", a.files, "game files, or directories of them")->required();
       c.add_flag("--json", a.list.json, "as JSON");
       c.add_flag("-r,--recursive", a.list.recursive,
                  "directories with all they hold, in name order");
       c.add_flag("--length", a.list.length,
                  "each song's intro and loop, played through the saved machine's genuine driver");
     },
     [](CLI::App&, CommandArgs& a, std::ostream& out, std::ostream& err) {
       return list_command(a.files, a.list, out, err);
     }},
    {"rip", "writes songs as their drivers receive them: rip FILE [N...] [-o DIR]",
     [](CLI::App& c, CommandArgs& a) {
       // File names and song numbers arrive in one list of strings, in the order given: `rip A 3 5
       // B` yields A, 3, 5, B. Telling them apart is left to rip_command.
       c.add_option("FILE", a.files, "game files (each followed by song numbers), or directories")
           ->required();
       c.add_option("-o,--output", a.rip.out_dir,
                    "the directory to write the songs to (default: .)")
           ->type_name("DIR");
       c.add_flag("-r,--recursive", a.rip.recursive,
                  "directories with all they hold, in name order");
       c.add_flag("--json", a.rip.json, "one JSON object per song, and a summary");
       c.add_flag("--force", a.rip.force,
                  "replace existing files (never a file the same rip reads)");
       c.add_flag("--render", a.rip.render,
                  "also renders each song through the saved machine's genuine driver, beside it");
       add_render_options(c, a.rip.render_options,
                          "with --render: a fixed length (default: the song's own)");
       add_length_options(c, a.rip.render_options);
       c.add_flag("--renders-only", a.rip.renders_only,
                  "with --render: writes the renders alone, not the songs and their samples");
     },
     [](CLI::App&, CommandArgs& a, std::ostream& out, std::ostream& err) {
       return rip_command(a.files, a.rip, out, err);
     }},
    {"play", "loads what a song needs and plays it with tavik: play FILE [N]",
     [](CLI::App& c, CommandArgs& a) {
       c.add_option("FILE", a.play.file, "the game file")->required();
       c.add_option("N", a.play.number, "the song number, for an archive");
       c.add_option("--render", a.play.render,
                    "then renders what the genuine driver plays to OUT (an audio file by its "
                    "extension; - is standard output)")
           ->type_name("OUT");
       add_render_options(c, a.play.render_options,
                          "with --render: a fixed length (default: the song's own)");
       add_length_options(c, a.play.render_options);
       // Stored with the render options, not in the args.force that dump uses.
       c.add_flag("--force", a.play.render_options.force,
                  "with --render: replace OUT if it exists");
     },
     [](CLI::App&, CommandArgs& a, std::ostream& out, std::ostream& err) {
       return play_command(a.play, out, err);
     }},
    {"replay", "renders a chip register log: replay LOG OUT (OUT - is standard output)",
     [](CLI::App& c, CommandArgs& a) { a.sound.replay_options(c); },
     [](CLI::App&, CommandArgs& a, std::ostream& out, std::ostream& err) {
       return a.sound.replay(out, err);
     }},
    {"render",
     "runs the saved machine's resident driver and writes what the sound board plays: render "
     "OUT (OUT - is standard output)",
     [](CLI::App& c, CommandArgs& a) { a.sound.render_options(c); },
     [](CLI::App&, CommandArgs& a, std::ostream& out, std::ostream& err) {
       return a.sound.render(out, err);
     }},
    {"listen",
     "plays songs through the sound server as the genuine driver plays them: listen "
     "[FILE...] [N] (no FILE: the song the saved machine holds)",
     [](CLI::App& c, CommandArgs& a) { listen_options(c, a.listen); },
     [](CLI::App&, CommandArgs& a, std::ostream& out, std::ostream& err) {
       return listen_command(a.listen, out, err);
     }},
};

}  // namespace

// The span views a static array, so pointers to its rows, such as those tavikbox_main keeps beside
// each subcommand, stay valid for the whole run.
std::span<const Command> box_commands() {
  return kCommands;
}

}  // namespace tavik
