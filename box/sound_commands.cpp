#include "box/sound_commands.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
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

namespace {

// A check of an option's value that may also rewrite it into what the option's type reads.
CLI::Validator value_check(std::string description,
                           std::function<std::string(std::string& value)> check) {
  return CLI::Validator(std::move(check), std::move(description));
}

std::string rate_values() {
  std::string set;
  for (uint32_t r : sound::kOutputRates) set += (set.empty() ? "" : ",") + std::to_string(r);
  return "{" + set + "}";
}

}  // namespace

void add_render_options(CLI::App& command, RenderOptions& options, const std::string& seconds) {
  command.add_option("--seconds", options.seconds, seconds)
      ->type_name("SECONDS")
      ->transform(value_check("", [](std::string& value) -> std::string {
        size_t used = 0;
        double s = -1;
        try {
          s = std::stod(value, &used);
        } catch (const std::exception&) {
        }
        if (used != value.size() || !(s > 0) || s > kMaxRenderSeconds)
          return "--seconds is a length in seconds up to " +
                 std::to_string(static_cast<int>(kMaxRenderSeconds)) + ", not '" + value + "'";
        char exact[32];
        std::snprintf(exact, sizeof exact, "%.17g", s);
        value = exact;
        return "";
      }));
  command.add_option("--rate", options.rate, "55466 (the chip's own), 48000 or 44100")
      ->type_name("HZ")
      ->transform(value_check(rate_values(), [](std::string& value) -> std::string {
        // The chip's rate rounded up is the same rate.
        if (value == "55467") value = std::to_string(sound::kOpnaNominalRate);
        for (uint32_t r : sound::kOutputRates)
          if (value == std::to_string(r)) return "";
        return "--rate is 55466, 48000 or 44100, not '" + value + "'";
      }));
  command.add_option("--format", options.format, "wav or flac (default: by the output's name)")
      ->type_name("FORMAT")
      ->transform(value_check("{wav,flac}", [](std::string& value) -> std::string {
        if (value == "wav" || value == "flac") {
          value = std::to_string(static_cast<int>(value == "wav" ? sound::AudioFormat::kWav
                                                                 : sound::AudioFormat::kFlac));
          return "";
        }
        return "--format is wav or flac, not '" + value + "'";
      }));
}

void add_length_options(CLI::App& command, RenderOptions& options) {
  command
      .add_option("--loops", options.loops,
                  "the loops a looping song plays before its fade (default: 2)")
      ->type_name("N")
      ->transform(value_check("0-" + std::to_string(kMaxLoops), [](std::string& value) {
        const bool digits =
            !value.empty() && value.size() <= 2 &&
            std::all_of(value.begin(), value.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
        return digits ? std::string()
                      : "--loops is a number of loops from 0 to " + std::to_string(kMaxLoops) +
                            ", not '" + value + "'";
      }));
  command
      .add_option("--fade", options.fade,
                  "the fade-out at the end in seconds, 0 for none (default: 10)")
      ->type_name("SECONDS")
      ->transform(value_check("", [](std::string& value) -> std::string {
        size_t used = 0;
        double s = -1;
        try {
          s = std::stod(value, &used);
        } catch (const std::exception&) {
        }
        if (used != value.size() || !(s >= 0) || s > kMaxRenderSeconds)
          return "--fade is a length in seconds (0 for none), not '" + value + "'";
        return "";
      }));
}

void SoundCommands::replay_options(CLI::App& command) {
  command.add_option("LOG", log_, "lines 'sample port reg value' (reg, value in hex)")->required();
  command.add_option("OUT", replay_out_.path, "the WAV or FLAC file to write, or -")->required();
  add_render_options(command, replay_out_.options, "the length (default: up to the last write)");
  command.add_option("--rom", rom_, "the rhythm ROM (8192 bytes)");
}

void SoundCommands::render_options(CLI::App& command) {
  command.add_option("OUT", render_out_.path, "the WAV or FLAC file to write, or -")->required();
  add_render_options(command, render_out_.options,
                     "a fixed length, faded at its end (default: the song's own)");
  add_length_options(command, render_out_.options);
  command.add_option("--log", render_log_,
                     "also writes every register write as 'sample port reg value'");
  command.add_flag("--keep", keep_,
                   "saves the machine afterwards, so that the song goes on where it stopped");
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
