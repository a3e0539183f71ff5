#include "box/play.h"

#include <algorithm>
#include <ostream>
#include <string_view>

#include "box/song_tags.h"
#include "buffer/taviksp.h"
#include "machine/dos/host_files.h"
#include "machine/kernel/program.h"
#include "machine/memory/host_error.h"
#include "machine/saved/saved_machine.h"
#include "machine/text/console.h"
#include "machine/text/cp932.h"
#include "machine/text/readable_text.h"
#include "player/front/entry.h"
#include "residents/standin.h"
#include "world/world.h"

namespace tavik {

namespace {

namespace fs = std::filesystem;

constexpr int kRefused = 1;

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

SongNeeds needs_of(const fs::path& file, std::optional<uint16_t> number) {
  SurveyOptions options;
  if (number) options.numbers = {*number};
  const FileSurvey f = survey_file(file, options);
  if (!f.error.empty() || f.songs.empty()) return {};
  return song_needs(f.songs.front());
}

}  // namespace

const ResidentRecord* genuine_driver(const Machine& m, const SongNeeds& needs) {
  const StandinDef* def = needs.setup ? find_standin(needs.setup->standin) : nullptr;
  if (!def) return nullptr;
  for (const auto& [name, rec] : m.residents) {
    if (!rec.genuine) continue;
    for (uint8_t v : def->vectors)
      if (std::find(rec.vectors.begin(), rec.vectors.end(), v) != rec.vectors.end()) return &rec;
  }
  return nullptr;
}

std::string no_genuine_driver(const SongNeeds& needs) {
  return "no genuine " + std::string(needs.setup ? needs.setup->display : "music") +
         " driver is resident (tavikbox run GAME/DRIVER.COM): the stand-ins make no sound";
}

SongNeeds song_needs(const SongSurvey& song) {
  SongNeeds n;
  if (!song.driver.empty()) n.setup = driver_setup(song.driver);
  for (const std::string& r : song.standins) n.taviksp = n.taviksp || r == "taviksp";
  return n;
}

Readied ready_for_song(Machine& m, const SongNeeds& needs, bool genuine_driver) {
  Readied done;
  auto need = [&](std::string_view name, std::string_view option) -> bool {
    if (m.residents.count(std::string(name)) != 0) {
      done.already.emplace_back(name);
      return true;
    }
    const StandinDef* def = find_standin(name);
    done.error =
        def ? load_standin(m, *def, load_options(option)) : "no stand-in " + std::string(name);
    if (!done.error.empty()) return false;
    done.loaded.emplace_back(name);
    return true;
  };
  if (needs.setup) {
    if (const ResidentRecord* genuine = tavik::genuine_driver(m, needs)) {
      // The game's own driver plays the song; its sample driver is the game's too.
      done.already.push_back(genuine->name);
    } else if (genuine_driver) {
      done.error = no_genuine_driver(needs);
      return done;
    } else {
      if (!need(needs.setup->standin, needs.setup->option)) return done;
      if (needs.setup->with_pps && !need("pps", "")) return done;
    }
  }
  if (needs.taviksp) {
    if (taviksp_resident(m)) {
      done.already.emplace_back("taviksp");
    } else {
      const uint32_t bytes = uint32_t{kTavikspMaxParagraphs} * 16;
      const int code =
          run_program(m, "TAVIKSP", {"TAVIKSP", std::to_string(bytes)}, taviksp_main, nullptr);
      if (code != 0) {
        done.error = "taviksp did not install (exit code " + std::to_string(code) + ")";
        return done;
      }
      done.loaded.emplace_back("taviksp");
    }
  }
  return done;
}

std::string readied_line(const Readied& readied) {
  // A file no driver takes gets the player's own message only.
  if (!readied.loaded.empty())
    return "tavikbox: loaded " + joined(readied.loaded) +
           (readied.already.empty() ? "" : "; already resident: " + joined(readied.already)) + "\n";
  if (!readied.already.empty())
    return "tavikbox: nothing to load; already resident: " + joined(readied.already) + "\n";
  return "";
}

std::optional<std::vector<std::string>> player_args(const std::string& name,
                                                    std::optional<uint16_t> number) {
  std::vector<std::string> args{"TAVIK"};
  for (const std::string& a : {name, number ? std::to_string(*number) : std::string()}) {
    if (a.empty()) continue;
    const std::optional<std::string> cp932 = utf8_to_cp932(a);
    if (!cp932) return std::nullopt;
    args.push_back(*cp932);
  }
  return args;
}

PlayerRun run_player_in(Machine& m, const fs::path& dir, const std::vector<std::string>& args) {
  // The machine's DOS works in `dir` (as the host names it) for the run, then where it was.
  std::error_code ec;
  const fs::path here = fs::canonical(dir, ec);
  HostFiles& before = m.dos.host_files();
  HostFilesInDirectory in_dir(before, (ec ? dir : here).string());
  m.dos.set_host_files(in_dir);
  PlayerRun run;
  try {
    run.code = run_tavik(m, args, run.report, &run.console);
  } catch (...) {
    m.dos.set_host_files(before);
    throw;
  }
  m.dos.set_host_files(before);
  return run;
}

int play_command(const PlayRequest& request, std::ostream& out, std::ostream& err) {
  std::error_code ec;
  const fs::path file = fs::absolute(request.file, ec);
  std::optional<RenderChoice> render;
  // The outputs are opened before the song is played: one that cannot be written changes
  // nothing. The song and the saved machine are inputs they never replace.
  RenderOutputs outputs;
  if (run_sound_work(err, [&] {
        if (!request.render)
          return refuse_unused_render_options(request.render_options, "--render");
        prepare_for_outputs();
        render = parse_render_options(*request.render, request.render_options);
        InputFiles inputs;
        inputs.add(file);
        inputs.add(default_machine_path());
        add_rom_input(render->rom, inputs);
        outputs.path = *request.render;
        open_render_outputs(outputs, *render, inputs);
      }) != 0)
    return kRefused;
  // The player is given the file's own name, run where the file is.
  const std::string name = file.filename().string();
  const std::optional<std::vector<std::string>> args = player_args(name, request.number);
  if (!args) {
    err << "tavikbox: the name \"" << name << "\" has no Shift-JIS form, so the player cannot be "
        << "given it\n";
    return kRefused;
  }
  const SongNeeds needs = needs_of(file, request.number);

  // One lock from the loads to the save: the machine ends as loading and playing by hand
  // would leave it, and no other run comes between. The render that follows runs on a copy,
  // with the machine unlocked.
  std::optional<SavedMachine> saved(std::in_place, default_machine_path(), world_routine_kinds());
  Machine& m = saved->machine();
  if (render && !genuine_resident(m)) {
    err << "tavikbox: " << kNeedsGenuineDriver << "\n";
    return kRefused;
  }
  const Readied readied = ready_for_song(m, needs, render.has_value());
  if (!readied.error.empty()) {
    err << "tavikbox: " << readied.error << "\n";
    return kRefused;
  }
  const PlayerRun run = run_player_in(m, file.parent_path(), *args);
  saved->save();

  // With the samples on standard output, what the run says goes to standard error.
  std::ostream& text = render && *request.render == "-" ? err : out;
  text << readied_line(readied) << render_console(run.console, console_mode_for_stdout("tavikbox"))
       << std::flush;
  if (!render || run.code != 0) return run.code;
  // The machine goes on from the saved song's start; what the render changes is not saved.
  Machine copy(world_routine_kinds());
  deserialize_machine(serialize_machine(m), copy);
  saved.reset();
  const sound::SongTags tags = song_tags(run.report, file, request.number.value_or(0));
  return run_sound_work(err,
                        [&] { render_to(copy, *render, outputs, tags, err, file.parent_path()); });
}

}  // namespace tavik
