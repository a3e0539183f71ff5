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

// Adds --seconds (with its help text), --rate, --format, --rom and --chip, the options of a
// render.
// A value outside their sets or range is refused while the command line is read, as a
// CLI::ValidationError whose text is "--NAME: " and the refusal's line.
void add_render_options(CLI::App& command, RenderOptions& options, const std::string& seconds);
// Adds --loops and --fade, the options of a render that follows the song.
void add_length_options(CLI::App& command, RenderOptions& options);
// The single options of add_render_options, for a command that takes only some of them:
// --seconds and --rate with their help texts, --rom and --chip.
void add_seconds_option(CLI::App& command, RenderOptions& options, const std::string& help);
void add_rate_option(CLI::App& command, RenderOptions& options, const std::string& help);
void add_rom_option(CLI::App& command, RenderOptions& options);
void add_chip_option(CLI::App& command, RenderOptions& options);

// The two sound commands: their arguments and options, and their work. Samples written
// to "-" go to standard output, after what `out` holds; each returns its exit code.
class SoundCommands {
 public:
  void replay_options(CLI::App& command);
  void render_options(CLI::App& command);
  int replay(std::ostream& out, std::ostream& err);
  int render(std::ostream& out, std::ostream& err);

 private:
  struct Output {
    std::string path;
    RenderOptions options;
  };

  std::string log_;
  Output replay_out_;
  std::string render_log_;
  bool keep_ = false;
  Output render_out_;
};

}  // namespace tavik
