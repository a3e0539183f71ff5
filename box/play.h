// `tavikbox play FILE [N] [--render OUT]`: plays a song on the user's saved machine in one
// command. It finds the song's driver as `list` does, makes resident whatever the song
// needs that is not resident yet (the driver's stand-in, the PCM sample driver, taviksp;
// a genuine driver already on the stand-in's vectors is the song's driver), says in one
// line what it loaded, and runs the player on FILE N in the song's directory (where the
// player looks for sample and tone files), ending with the player's exit code. With
// --render the song must go to a genuine driver, and the machine's time is then run
// forward into OUT; the saved machine holds the song at its start.
#pragma once

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "box/render_engine.h"
#include "box/rip_engine.h"
#include "machine/kernel/machine.h"

namespace tavik {

struct PlayRequest {
  std::string file;
  std::optional<uint16_t> number;
  std::optional<std::string> render;  // the output of --render
  RenderOptions render_options;
};

// Returns the player's exit code; 1 when what the song needs cannot be made resident or a
// render option is refused; 125 for host-level failures of the saved machine (HostError is
// left to the caller).
int play_command(const PlayRequest& request, std::ostream& out, std::ostream& err);

// What one song needs resident, as a survey learnt it.
struct SongNeeds {
  const DriverSetup* setup = nullptr;
  bool taviksp = false;
};
SongNeeds song_needs(const SongSurvey& song);

// The genuine program resident on the vectors of the song's driver, or null; and the line
// that says there is none.
const ResidentRecord* genuine_driver(const Machine& m, const SongNeeds& needs);
std::string no_genuine_driver(const SongNeeds& needs);

// What readying a machine for a song did.
struct Readied {
  std::vector<std::string> loaded, already;
  std::string error;  // English, when something needed could not be made resident
};

// Makes resident on `m` what the song needs and is not resident yet. With `genuine_driver`
// the song's driver must be a genuine one already resident: no stand-in is loaded for it.
Readied ready_for_song(Machine& m, const SongNeeds& needs, bool genuine_driver);
// The line that says what readying loaded and what was resident already ("" when neither).
std::string readied_line(const Readied& readied);

// The player's arguments for song `number` of the file named `name` (UTF-8), in CP932;
// nullopt when the name has no Shift-JIS form.
std::optional<std::vector<std::string>> player_args(const std::string& name,
                                                    std::optional<uint16_t> number);

// Runs the player with `args` in `dir`, as a user who went there.
PlayerRun run_player_in(Machine& m, const std::filesystem::path& dir,
                        const std::vector<std::string>& args);

}  // namespace tavik
