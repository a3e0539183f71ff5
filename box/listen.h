// `tavikbox listen [FILE...] [N]`: plays songs through the desktop's sound server as they
// are rendered. Each song is played into the saved machine's resident genuine driver as
// `play --render` does (the machine is saved holding it at its start, as `play` leaves
// it), and the machine's time is run forward in a thread of its own into a ring about half
// a second ahead of what is heard. Without FILE, the song the saved machine holds plays,
// and the machine is left alone. On a terminal it shows the song and a meter per channel
// and takes keys; elsewhere it plays every song to its end.
#pragma once

#include <CLI/CLI.hpp>
#include <iosfwd>
#include <string>
#include <vector>

#include "box/render_engine.h"

namespace tavik {

// How long a song plays and how it ends: the one place `listen` learns its length from.
RenderJob listen_job(const RenderChoice& choice);

class ListenCommand {
 public:
  // Adds the subcommand and its options to `app`.
  explicit ListenCommand(CLI::App& app);
  bool chosen() const { return command_->parsed(); }
  // Returns the exit code: 0 when every song played, 1 for a refusal (no genuine driver,
  // no way to play sound, a song no genuine driver plays), the player's code when it
  // refused a song, 125 for a failure of the saved machine.
  int run(std::ostream& out, std::ostream& err);

 private:
  CLI::App* command_ = nullptr;
  std::vector<std::string> args_;
  RenderOptions options_;
};

}  // namespace tavik
