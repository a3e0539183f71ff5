// `tavikbox listen [FILE...] [N]`: plays songs through the desktop's sound server as they
// are rendered. Each song is played into the saved machine's resident genuine driver as
// `play --render` does (the machine is saved holding it at its start, as `play` leaves
// it), and the machine's time is run forward in a thread of its own into a ring about half
// a second ahead of what is heard. Without FILE, the song the saved machine holds plays,
// and the machine is left alone. On a terminal it shows the song and a meter per channel
// and takes keys; elsewhere it plays every song to its end. Each song plays as long as its
// render would: its loops and fade, or --seconds.
#pragma once

#include <CLI/CLI.hpp>
#include <iosfwd>
#include <string>
#include <vector>

#include "box/render_engine.h"

namespace tavik {

// What the command line gave: FILE... [N], and the options of the songs' renders.
struct ListenRequest {
  std::vector<std::string> args;
  RenderOptions options;
};

// Adds the arguments and options to `command`.
void listen_options(CLI::App& command, ListenRequest& request);
// Returns the exit code: 0 when every song played, 1 for a refusal (no genuine driver, no
// way to play sound, a song no genuine driver plays), the player's code when it refused a
// song, 125 for a failure of the saved machine.
int listen_command(const ListenRequest& request, std::ostream& out, std::ostream& err);

}  // namespace tavik
