#include "box/sound_commands.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <ostream>
#include <stdexcept>

#include "box/render_engine.h"
#include "hosts/world.h"
#include "machine/host_error.h"
#include "machine/saved_machine.h"
#include "sound/audio_output.h"
#include "sound/log_player.h"
#include "sound/register_log.h"

namespace tavik {

void add_render_options(CLI::App& command, RenderOptions& options, const std::string& seconds) {
  command.add_option("--seconds", options.seconds, seconds);
  command.add_option("--rate", options.rate, "55466 (the chip's own), 48000 or 44100");
  command.add_option("--format", options.format, "wav or flac (default: by the output's name)");
}

void add_length_options(CLI::App& command, RenderOptions& options) {
  command.add_option("--loops", options.loops,
                     "the loops a looping song plays before its fade (default: 2)");
  command.add_option("--fade", options.fade,
                     "the fade-out at the end in seconds, 0 for none (default: 10)");
}

SoundCommands::SoundCommands(CLI::App& app) {
  replay_ = app.add_subcommand("replay",
                               "renders a chip register log: replay LOG OUT (OUT - is standard "
                               "output)");
  replay_->add_option("LOG", log_, "lines 'sample port reg value' (reg, value in hex)")->required();
  replay_->add_option("OUT", replay_out_.path, "the WAV or FLAC file to write, or -")->required();
  add_render_options(*replay_, replay_out_.options, "the length (default: up to the last write)");
  replay_->add_option("--rom", rom_, "the rhythm ROM (8192 bytes)");

  render_ = app.add_subcommand("render",
                               "runs the saved machine's resident driver and writes what the "
                               "sound board plays: render OUT (OUT - is standard output)");
  render_->add_option("OUT", render_out_.path, "the WAV or FLAC file to write, or -")->required();
  add_render_options(*render_, render_out_.options,
                     "a fixed length, faded at its end (default: the song's own)");
  add_length_options(*render_, render_out_.options);
  render_->add_option("--log", render_log_,
                      "also writes every register write as 'sample port reg value'");
  render_->add_flag("--keep", keep_,
                    "saves the machine afterwards, so that the song goes on where it stopped");
}

bool SoundCommands::chosen() const {
  return replay_->parsed() || render_->parsed();
}

int SoundCommands::run(std::ostream& out, std::ostream& err) {
  return render_->parsed() ? render(out, err) : replay(out, err);
}

int SoundCommands::render(std::ostream& out, std::ostream& err) {
  return run_sound_work(err, [&] {
    const RenderChoice choice = parse_render_options(render_out_.path, render_out_.options);
    SavedMachine sm(default_machine_path(), world_routine_kinds());
    if (!genuine_resident(sm.machine())) throw RenderRefusal{kNeedsGenuineDriver};
    render_to(sm.machine(), choice, render_out_.path, out, err, render_log_);
    if (keep_) sm.save();
  });
}

int SoundCommands::replay(std::ostream& out, std::ostream& err) {
  return run_sound_work(err, [&] {
    const RenderChoice choice = parse_render_options(replay_out_.path, replay_out_.options);
    std::ifstream in(log_);
    if (!in) throw RenderRefusal{"cannot read " + log_ + ": " + std::strerror(errno)};
    std::vector<sound::RegisterWrite> writes;
    std::string error = sound::parse_register_log(in, writes);
    if (!error.empty()) throw RenderRefusal{log_ + ": " + error};
    const uint64_t total = choice.samples.value_or(writes.empty() ? 0 : writes.back().sample + 1);
    if (total > sound::samples_for_seconds(kMaxRenderSeconds))
      throw RenderRefusal{log_ + ": the last write is more than 6 hours in; give --seconds"};
    sound::Opna chip;
    load_rhythm_rom(chip, rom_);
    if (!chip.has_rhythm_rom())
      for (const sound::RegisterWrite& w : writes)
        if (w.sample < total && sound::keys_rhythm(w.port, w.reg, w.value)) {
          err << kNoRhythmRom;
          break;
        }
    sound::AudioOutput output(replay_out_.path, out, choice.format, choice.rate);
    sound::play_log(chip, writes, total, output.sink());
    output.finish();
  });
}

}  // namespace tavik
