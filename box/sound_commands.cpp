#include "box/sound_commands.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <vector>

#include "sound/audio_output.h"
#include "sound/log_player.h"
#include "sound/opna.h"
#include "sound/register_log.h"
#include "sound/rhythm_rom.h"

namespace tavik {

namespace {

// Renders longer than this are refused: a log stamped far in the future is a mistake.
constexpr double kMaxSeconds = 6 * 3600;

struct Refusal {
  std::string line;
};

struct OutputChoice {
  sound::AudioFormat format;
  uint32_t rate;
  std::optional<uint64_t> samples;  // from --seconds
};

bool ends_with(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

OutputChoice parse_output(const std::string& path, const std::string& seconds,
                          const std::string& rate, const std::string& format) {
  OutputChoice c{};
  if (format.empty())
    c.format = ends_with(path, ".flac") ? sound::AudioFormat::kFlac : sound::AudioFormat::kWav;
  else if (format == "wav")
    c.format = sound::AudioFormat::kWav;
  else if (format == "flac")
    c.format = sound::AudioFormat::kFlac;
  else
    throw Refusal{"--format is wav or flac, not '" + format + "'"};
  c.rate = 0;
  for (uint32_t r : sound::kOutputRates)
    if (rate == std::to_string(r)) c.rate = r;
  if (rate == "55467") c.rate = sound::kOpnaNominalRate;
  if (!c.rate) throw Refusal{"--rate is 55466, 48000 or 44100, not '" + rate + "'"};
  if (!seconds.empty()) {
    size_t used = 0;
    double s = -1;
    try {
      s = std::stod(seconds, &used);
    } catch (const std::exception&) {
    }
    if (used != seconds.size() || !(s > 0) || s > kMaxSeconds)
      throw Refusal{"--seconds is a length in seconds up to " +
                    std::to_string(static_cast<int>(kMaxSeconds)) + ", not '" + seconds + "'"};
    c.samples = sound::samples_for_seconds(s);
  }
  return c;
}

// Loads the rhythm ROM from --rom or the user's usual place. A ROM named on the command
// line must be good; a missing one only silences the rhythm unit.
void load_rom(sound::Opna& chip, const std::string& named) {
  std::optional<std::filesystem::path> path;
  if (!named.empty())
    path = named;
  else
    path = sound::rhythm_rom_path();
  if (!path) return;
  std::vector<uint8_t> rom;
  std::string error = sound::read_rhythm_rom(*path, rom);
  if (!error.empty()) throw Refusal{error};
  chip.load_rhythm_rom(rom);
}

constexpr const char* kNoRom =
    "tavikbox: no rhythm ROM (set TAVIK_RHYTHM_ROM to your 8192-byte ym2608_adpcm_rom.bin, or "
    "put it in $XDG_DATA_HOME/tavik/): the rhythm sounds are silent\n";

}  // namespace

SoundCommands::SoundCommands(CLI::App& app) {
  replay_ = app.add_subcommand("replay",
                               "renders a chip register log: replay LOG OUT (OUT - is standard "
                               "output)");
  replay_->add_option("LOG", log_, "lines 'sample port reg value' (reg, value in hex)")->required();
  replay_->add_option("OUT", replay_out_.path, "the WAV or FLAC file to write, or -")->required();
  replay_->add_option("--seconds", replay_out_.seconds,
                      "the length (default: up to the last write)");
  replay_->add_option("--rate", replay_out_.rate, "55466 (the chip's own), 48000 or 44100");
  replay_->add_option("--format", replay_out_.format, "wav or flac (default: by OUT's name)");
  replay_->add_option("--rom", rom_, "the rhythm ROM (8192 bytes)");
}

bool SoundCommands::chosen() const {
  return replay_->parsed();
}

int SoundCommands::run(std::ostream& out, std::ostream& err) {
  try {
    const OutputChoice choice =
        parse_output(replay_out_.path, replay_out_.seconds, replay_out_.rate, replay_out_.format);
    std::ifstream in(log_);
    if (!in) throw Refusal{"cannot read " + log_ + ": " + std::strerror(errno)};
    std::vector<sound::RegisterWrite> writes;
    std::string error = sound::parse_register_log(in, writes);
    if (!error.empty()) throw Refusal{log_ + ": " + error};
    const uint64_t total = choice.samples.value_or(writes.empty() ? 0 : writes.back().sample + 1);
    if (total > sound::samples_for_seconds(kMaxSeconds))
      throw Refusal{log_ + ": the last write is more than 6 hours in; give --seconds"};
    sound::Opna chip;
    load_rom(chip, rom_);
    if (!chip.has_rhythm_rom())
      for (const sound::RegisterWrite& w : writes)
        if (w.sample < total && sound::keys_rhythm(w.port, w.reg, w.value)) {
          err << kNoRom;
          break;
        }
    sound::AudioOutput output(replay_out_.path, out, choice.format, choice.rate);
    sound::play_log(chip, writes, total, output.sink());
    output.finish();
  } catch (const Refusal& r) {
    err << "tavikbox: " << r.line << "\n";
    return 1;
  } catch (const std::runtime_error& e) {
    err << "tavikbox: " << e.what() << "\n";
    return 1;
  }
  return 0;
}

}  // namespace tavik
