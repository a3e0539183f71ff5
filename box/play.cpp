#include "box/play.h"

#include <unistd.h>

#include <filesystem>
#include <map>
#include <ostream>
#include <string_view>
#include <vector>

#include "box/rip_engine.h"
#include "buffer/taviksp.h"
#include "hosts/world.h"
#include "machine/console.h"
#include "machine/cp932.h"
#include "machine/host_error.h"
#include "machine/program.h"
#include "machine/readable_text.h"
#include "machine/saved_machine.h"
#include "player/front/entry.h"
#include "residents/standin.h"

namespace tavik {

namespace {

namespace fs = std::filesystem;

constexpr int kRefused = 1;

// What one song needs resident, learnt as `list` learns it (scratch machines only).
struct Needs {
  const DriverSetup* setup = nullptr;
  bool taviksp = false;
};

Needs needs_of(const fs::path& file, std::optional<uint16_t> number) {
  SurveyOptions options;
  if (number) options.numbers = {*number};
  const FileSurvey f = survey_file(file, options);
  Needs n;
  if (!f.error.empty() || f.songs.empty()) return n;
  const SongSurvey& s = f.songs.front();
  if (!s.driver.empty()) n.setup = driver_setup(s.driver);
  for (const std::string& r : s.standins) n.taviksp = n.taviksp || r == "taviksp";
  return n;
}

bool taviksp_resident(Machine& m) {
  // Its identification at the INT 7Ah target, as the player's probe sees it.
  return vector_owner(m, 0x7A) == "taviksp";
}

std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (size_t i = 0; i < names.size(); ++i)
    out += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
  return out;
}

// Works in the song's directory for the length of the run, as the user would cd there.
class InSongDirectory {
 public:
  explicit InSongDirectory(const fs::path& dir) : previous_(fs::current_path()) {
    fs::current_path(dir);
  }
  ~InSongDirectory() {
    std::error_code ec;
    fs::current_path(previous_, ec);
  }
  InSongDirectory(const InSongDirectory&) = delete;
  InSongDirectory& operator=(const InSongDirectory&) = delete;

 private:
  fs::path previous_;
};

}  // namespace

int play_command(const PlayRequest& request, std::ostream& out, std::ostream& err) {
  std::error_code ec;
  const fs::path file = fs::absolute(request.file, ec);
  const Needs needs = needs_of(file, request.number);

  // The player is given the file's own name, run where the file is.
  std::vector<std::string> args{"TAVIK"};
  for (const std::string& a : {file.filename().string(),
                               request.number ? std::to_string(*request.number) : std::string()}) {
    if (a.empty()) continue;
    const std::optional<std::string> cp932 = utf8_to_cp932(a);
    if (!cp932) {
      err << "tavikbox: the name \"" << a << "\" has no Shift-JIS form, so the player cannot be "
          << "given it\n";
      return 1;
    }
    args.push_back(*cp932);
  }

  std::string console;
  int code = 0;
  std::vector<std::string> loaded, already;
  {
    // One lock from the loads to the save: the machine ends as loading and playing by
    // hand would leave it, and no other run comes between.
    SavedMachine saved(default_machine_path(), world_routine_kinds());
    Machine& m = saved.machine();
    auto need = [&](std::string_view name, std::string_view option) -> bool {
      if (m.residents.count(std::string(name)) != 0) {
        already.emplace_back(name);
        return true;
      }
      const StandinDef* def = find_standin(name);
      const std::string error =
          def ? load_standin(m, *def, load_options(option)) : "no stand-in " + std::string(name);
      if (!error.empty()) {
        err << "tavikbox: " << error << "\n";
        return false;
      }
      loaded.emplace_back(name);
      return true;
    };
    if (needs.setup) {
      if (!need(needs.setup->standin, needs.setup->option)) return kRefused;
      if (needs.setup->with_pps && !need("pps", "")) return kRefused;
    }
    if (needs.taviksp) {
      if (taviksp_resident(m)) {
        already.emplace_back("taviksp");
      } else {
        std::string said;
        const uint32_t bytes = uint32_t{kTavikspMaxParagraphs} * 16;
        if (run_program(m, "TAVIKSP", {"TAVIKSP", std::to_string(bytes)}, taviksp_main, &said) !=
            0) {
          err << "tavikbox: taviksp did not install: " << readable_line(said) << "\n";
          return kRefused;
        }
        loaded.emplace_back("taviksp");
      }
    }
    {
      InSongDirectory here(file.parent_path());
      code = run_program(m, "TAVIK", args, tavik_main, &console);
    }
    saved.save();
  }

  // A file no driver takes gets the player's own message only.
  if (!loaded.empty())
    out << "tavikbox: loaded " << joined(loaded)
        << (already.empty() ? "" : "; already resident: " + joined(already)) << "\n";
  else if (!already.empty())
    out << "tavikbox: nothing to load; already resident: " << joined(already) << "\n";
  out << render_console(console, console_mode_for_stdout("tavikbox")) << std::flush;
  return code;
}

}  // namespace tavik
