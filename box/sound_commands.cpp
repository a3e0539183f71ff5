/*
 * Defines the options of two commands and does their work: one renders the song the saved machine
 * is playing, the other a text log of register writes, each to an audio file. The option functions
 * bind options to fields that must outlive the parsing, and several checks rewrite the typed text
 * into what the field's type reads. The work turns the filled fields into a RenderChoice, so the
 * options must be added and parsed before `render` or `replay` is called. Refusals are thrown
 * within the work given to run_sound_work, whose result the command returns.
 */
#include "box/sound_commands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iostream>
#include <iterator>
#include <optional>
#include <ostream>
#include <sstream>
#include <stdexcept>

#include "box/render_engine.h"
#include "machine/memory/host_error.h"
#include "machine/saved/saved_machine.h"
#include "sound/audio_output.h"
#include "sound/log_player.h"
#include "sound/register_log.h"
#include "world/world.h"

namespace tavik {

namespace {

// A check of an option's value that may also rewrite it into what the option's type reads.
CLI::Validator value_check(std::string description,
                           std::function<std::string(std::string& value)> check) {
  // CLI11 takes an empty string from `check` as acceptance and other text as the error. Given
  // through `transform`, the changed value is what the option then converts.
  return CLI::Validator(std::move(check), std::move(description));
}

std::string rate_values() {
  std::string set;
  for (uint32_t r : sound::kOutputRates) set += (set.empty() ? "" : ",") + std::to_string(r);
  return "{" + set + "}";
}

// A number of seconds, from 0 where `zero` allows it, up to the longest render.
std::optional<double> seconds_value(const std::string& value, bool zero) {
  // `used` must reach the end of the text, which refuses "10s". Text that is no number leaves `s`
  // at -1, so it fails the range test, the empty string included.
  size_t used = 0;
  double s = -1;
  try {
    s = std::stod(value, &used);
  } catch (const std::exception&) {
  }
  // The negated comparison also refuses NaN, for which `s >= 0` and `s > 0` are both false.
  if (used != value.size() || !(zero ? s >= 0 : s > 0) || s > kMaxRenderSeconds)
    return std::nullopt;
  return s;
}

// What a non-regular file is, for the line that refuses it.
const char* kind_of(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

// A register log: a regular file, or standard input for "-".
std::string read_log(const std::string& path) {
  if (path == "-") {
    std::string text((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    if (std::cin.bad()) throw std::runtime_error("cannot read standard input");
    return text;
  }
  // O_NONBLOCK keeps the open of a FIFO with no writer from hanging, and O_NOCTTY keeps a terminal
  // from becoming the controlling one; the fstat below then refuses both.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) throw RenderRefusal{"cannot read " + path + ": " + std::strerror(errno)};
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    throw RenderRefusal{path + " is " + kind_of(st.st_mode) + ", not a register log"};
  }
  std::string text;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved first because close may overwrite errno.
      const int error = errno;
      ::close(fd);
      throw std::runtime_error("cannot read " + path + ": " + std::strerror(error));
    }
    if (n == 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return text;
}

}  // namespace

void add_seconds_option(CLI::App& command, RenderOptions& options, const std::string& help) {
  command.add_option("--seconds", options.seconds, help)
      ->type_name("SECONDS")
      ->transform(value_check("", [](std::string& value) -> std::string {
        const std::optional<double> s = seconds_value(value, false);
        if (!s)
          return "--seconds is a length in seconds up to " +
                 std::to_string(static_cast<int>(kMaxRenderSeconds)) + ", not '" + value + "'";
        // At the chip's 55466 Hz a sample lasts about 18 microseconds, so 0.000001 is above 0 yet
        // comes to no sample at all.
        if (sound::samples_for_seconds(*s) == 0)
          return "--seconds " + value + " is shorter than one sample";
        char exact[32];
        // Seventeen significant digits bring a double back unchanged, so the option's field gets
        // the very number checked here.
        std::snprintf(exact, sizeof exact, "%.17g", *s);
        value = exact;
        return "";
      }));
}

void add_rate_option(CLI::App& command, RenderOptions& options, const std::string& help) {
  command.add_option("--rate", options.rate, help)
      ->type_name("HZ")
      ->transform(value_check(rate_values(), [](std::string& value) -> std::string {
        // The chip's rate rounded up is the same rate.
        if (value == "55467") value = std::to_string(sound::kOpnaNominalRate);
        for (uint32_t r : sound::kOutputRates)
          if (value == std::to_string(r)) return "";
        return "--rate is 55466, 48000 or 44100, not '" + value + "'";
      }));
}

void add_rom_option(CLI::App& command, RenderOptions& options) {
  command.add_option("--rom", options.rom, "the rhythm ROM (8192 bytes)")->type_name("FILE");
}

void add_chip_option(CLI::App& command, RenderOptions& options) {
  command
      .add_option("--chip", options.chip,
                  "hardware (what the chip and the board do, the default) or reference (the "
                  "reference renderer's rules)")
      ->type_name("CHIP")
      ->transform(value_check("{hardware,reference}", [](std::string& value) -> std::string {
        // The name is replaced by the enumerator's number, which is the form the option's own
        // conversion reads.
        if (value == "hardware" || value == "reference") {
          value = std::to_string(static_cast<int>(
              value == "hardware" ? sound::ChipMode::kHardware : sound::ChipMode::kReference));
          return "";
        }
        return "--chip is hardware or reference, not '" + value + "'";
      }));
}

void add_render_options(CLI::App& command, RenderOptions& options, const std::string& seconds) {
  add_seconds_option(command, options, seconds);
  add_rate_option(command, options,
                  "55466 (the chip's own), 48000 or 44100 (default: 55466; Opus and MP3 48000)");
  // The check captures a copy of `names`, because it runs at parsing, after this function has
  // returned.
  std::string names = sound::format_names();
  command.add_option("--format", options.format, names + " (default: by the output's extension)")
      ->type_name("FORMAT")
      ->transform(
          value_check("{" + sound::format_set() + "}", [names](std::string& value) -> std::string {
            const std::optional<sound::AudioFormat> f = sound::format_named(value);
            if (!f) return "--format is " + names + ", not '" + value + "'";
            value = std::to_string(static_cast<int>(*f));
            return "";
          }));
  add_rom_option(command, options);
  add_chip_option(command, options);
}

void add_length_options(CLI::App& command, RenderOptions& options) {
  command
      .add_option("--loops", options.loops,
                  "the loops a looping song plays before its fade (default: 2)")
      ->type_name("N")
      ->transform(value_check("0-" + std::to_string(kMaxLoops), [](std::string& value) {
        // Digits alone are let through, so "-1", "+2" and "1.5" are refused, and the two-character
        // bound refuses "100".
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
        if (!seconds_value(value, true))
          return "--fade is a length in seconds (0 for none), not '" + value + "'";
        return "";
      }));
}

void SoundCommands::replay_options(CLI::App& command) {
  command
      .add_option("LOG", log_,
                  "lines 'sample port reg value' (reg, value in hex); - for standard input")
      ->required();
  command.add_option("OUT", replay_out_.path, "the audio file to write, or -")->required();
  add_render_options(command, replay_out_.options, "the length (default: up to the last write)");
  command.add_flag("--force", replay_out_.options.force, "replace OUT if it exists");
}

// Unlike the replay command's options, these include --loops and --fade, so that the length can
// follow the song when --seconds is absent.
void SoundCommands::render_options(CLI::App& command) {
  command.add_option("OUT", render_out_.path, "the audio file to write, or -")->required();
  add_render_options(command, render_out_.options,
                     "a fixed length, faded at its end (default: the song's own)");
  add_length_options(command, render_out_.options);
  command.add_option("--log", render_log_,
                     "also writes every register write as 'sample port reg value'");
  command.add_flag("--keep", keep_,
                   "saves the machine afterwards, so that the song goes on where it stopped");
  command.add_flag("--force", render_out_.options.force, "replace OUT (and the log) if they exist");
}

int SoundCommands::render(std::ostream& out, std::ostream& err) {
  out.flush();
  return run_sound_work(err, [&] {
    prepare_for_outputs();
    const RenderChoice choice = parse_render_options(render_out_.path, render_out_.options);
    // The machine is read under a shared lock and rendered from a copy, so that other runs
    // need not wait for the render; with --keep it is locked again only to be saved.
    const std::string path = default_machine_path();
    // The image serves twice: `m` is built from it, and with --keep it is later compared with the
    // saved state to see whether another run changed it.
    std::string image;
    InputFiles inputs;
    {
      // Lives only to the end of this block, so its shared lock is not held while rendering; the
      // image and the path are what is kept.
      SavedMachine sm(path, world_routine_kinds(), SavedMachine::Start::kReadOnly);
      if (!genuine_resident(sm.machine())) throw RenderRefusal{kNeedsGenuineDriver};
      image = serialize_machine(sm.machine());
      inputs.add(sm.path());
    }
    Machine m(world_routine_kinds());
    deserialize_machine(image, m);
    // The saved machine records no titles of the song it plays, so its render has no tags.
    render_to(m, choice, render_out_.path, sound::SongTags{}, inputs, err, render_log_);
    if (!keep_) return;
    SavedMachine sm(path, world_routine_kinds());
    // The comparison is made on the same `sm` that saves below, so its lock covers both steps. A
    // difference anywhere in the serialized state refuses the save, not only one that concerns the
    // song.
    if (serialize_machine(sm.machine()) != image)
      throw RenderRefusal{
          "the saved machine was changed by another run during the render, so "
          "--keep did not save it (the render is written)"};
    // Copies `m` into the machine that `sm` owns, since `save` writes that one.
    deserialize_machine(serialize_machine(m), sm.machine());
    sm.save();
  });
}

// Reads and parses the whole log before opening the output, so a bad log is refused without an
// output having been begun. The length is settled next, because AudioOutput is given the total
// when it is made.
int SoundCommands::replay(std::ostream& out, std::ostream& err) {
  out.flush();
  return run_sound_work(err, [&] {
    prepare_for_outputs();
    const RenderChoice choice = parse_render_options(replay_out_.path, replay_out_.options);
    InputFiles inputs;
    if (log_ != "-") inputs.add(log_);
    std::istringstream in(read_log(log_));
    std::vector<sound::RegisterWrite> writes;
    std::string error = sound::parse_register_log(in, writes);
    if (!error.empty()) throw RenderRefusal{log_ + ": " + error};
    // Samples count from 0, so a last write at sample 999 needs a total of 1000 to fall inside it.
    // --seconds overrides this and may cut the log short; an empty log without it has length 0.
    const uint64_t total = choice.samples.value_or(writes.empty() ? 0 : writes.back().sample + 1);
    if (total > sound::samples_for_seconds(kMaxRenderSeconds))
      throw RenderRefusal{log_ + ": the last write is more than 6 hours in; give --seconds"};
    sound::Opna chip(choice.chip);
    load_rhythm_rom(chip, choice.rom);
    add_rom_input(choice.rom, inputs);
    OutputFile output;
    open_render_output(output, replay_out_.path, choice.replace, inputs);
    // Tells of the missing ROM once, and only if a rhythm key falls within the length: with a
    // total of 1000, one at sample 1000 does not count.
    if (!chip.has_rhythm_rom())
      for (const sound::RegisterWrite& w : writes)
        if (w.sample < total && sound::keys_rhythm(w.port, w.reg, w.value)) {
          err << kNoRhythmRom;
          break;
        }
    try {
      sound::AudioOutput audio(output.fd(), output.seekable(), choice.format, choice.rate,
                               sound::SongTags{}, total);
      sound::play_log(chip, writes, total, audio.sink());
      // Called inside the try, so that an AudioWriteError raised while ending the file is handled
      // like one raised while playing.
      audio.finish();
    } catch (const sound::AudioWriteError& e) {
      refuse_audio_write(replay_out_.path, e);
    }
    commit_render_output(output);
  });
}

}  // namespace tavik
