// tavikbox's sound commands: `render OUT` runs the saved machine's time forward with its
// resident driver and writes what the sound board plays; `replay LOG OUT` renders a
// register log through the synthesiser alone; the options of the output (length, rate,
// format, rhythm ROM).
#pragma once

#include <CLI/CLI.hpp>
#include <iosfwd>
#include <string>

#include "box/render_engine.h"

namespace tavik {

// Adds --seconds (with its help text), --rate, --format and --rom, the options of a render.
void add_render_options(CLI::App& command, RenderOptions& options, const std::string& seconds);

class SoundCommands {
 public:
  // Adds the subcommands and their options to `app`.
  explicit SoundCommands(CLI::App& app);
  // True when one of these subcommands was chosen.
  bool chosen() const;
  // Runs the chosen one; returns its exit code. Samples written to "-" go to standard
  // output, after what `out` holds.
  int run(std::ostream& out, std::ostream& err);

 private:
  struct Output {
    std::string path;
    RenderOptions options;
  };
  int replay(std::ostream& err);
  int render(std::ostream& err);

  CLI::App* replay_ = nullptr;
  std::string log_;
  Output replay_out_;
  CLI::App* render_ = nullptr;
  std::string render_log_;
  bool keep_ = false;
  Output render_out_;
};

}  // namespace tavik
