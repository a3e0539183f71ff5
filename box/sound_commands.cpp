#include "box/sound_commands.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <vector>

#include "box/chip_recorder.h"
#include "hosts/world.h"
#include "machine/guest.h"
#include "machine/host_error.h"
#include "machine/saved_machine.h"
#include "sound/audio_output.h"
#include "sound/log_player.h"
#include "sound/opna.h"
#include "sound/register_log.h"
#include "sound/rhythm_rom.h"

namespace tavik {

namespace {

// A render without --seconds: the length of a long game tune with its loop.
constexpr double kDefaultRenderSeconds = 180;
// Machine time is run forward and turned into samples this many samples at a time.
constexpr uint64_t kRenderBlock = 1024;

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

constexpr const char* kNeedsDriver =
    "tavikbox: render needs a genuine driver resident (tavikbox run GAME/DRIVER.COM, then "
    "tavik SONG): the stand-ins make no sound\n";

bool genuine_resident(const Machine& m) {
  for (const auto& [name, record] : m.residents)
    if (record.genuine) return true;
  return false;
}

// "\rtavikbox: rendering 12.0 of 180.0 s" on a terminal, at most every half second of audio.
class Progress {
 public:
  Progress(std::ostream& err, uint64_t total)
      : err_(err), total_(total), shown_(isatty(STDERR_FILENO) == 1) {}
  void at(uint64_t samples) {
    if (!shown_ || (samples < next_ && samples < total_)) return;
    next_ = samples + sound::kOpnaNominalRate / 2;
    char line[80];
    std::snprintf(line, sizeof line, "\rtavikbox: rendering %.1f of %.1f s", seconds(samples),
                  seconds(total_));
    err_ << line << std::flush;
  }
  void done() {
    if (shown_) err_ << "\n";
  }

 private:
  static double seconds(uint64_t samples) {
    return static_cast<double>(samples * kClocksPerSample) / kMasterClockHz;
  }
  std::ostream& err_;
  uint64_t total_, next_ = 0;
  bool shown_;
};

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

  render_ = app.add_subcommand("render",
                               "runs the saved machine's resident driver and writes what the "
                               "sound board plays: render OUT (OUT - is standard output)");
  render_->add_option("OUT", render_out_.path, "the WAV or FLAC file to write, or -")->required();
  render_->add_option("--seconds", render_out_.seconds, "the length (default: 180)");
  render_->add_option("--rate", render_out_.rate, "55466 (the chip's own), 48000 or 44100");
  render_->add_option("--format", render_out_.format, "wav or flac (default: by OUT's name)");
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
  try {
    const OutputChoice choice =
        parse_output(render_out_.path, render_out_.seconds, render_out_.rate, render_out_.format);
    const uint64_t total =
        choice.samples.value_or(sound::samples_for_seconds(kDefaultRenderSeconds));
    SavedMachine sm(default_machine_path(), world_routine_kinds());
    Machine& m = sm.machine();
    if (!genuine_resident(m)) {
      err << kNeedsDriver;
      return 1;
    }
    sound::Opna chip;
    load_rom(chip, "");
    std::ofstream log_file;
    if (!render_log_.empty()) {
      log_file.open(render_log_, std::ios::binary | std::ios::trunc);
      if (!log_file) throw Refusal{"cannot write " + render_log_ + ": " + std::strerror(errno)};
    }
    const uint64_t start = m.clock;
    ChipRecorder recorder(chip, start, render_log_.empty() ? nullptr : &log_file);
    recorder.restore(m.hardware.board().state().regs, m.hardware.board().adpcm_ram());
    sound::AudioOutput output(render_out_.path, out, choice.format, choice.rate);
    // The board feeds the recorder only for this run; the sink is not saved.
    struct Detach {
      Machine& m;
      ~Detach() { m.hardware.set_opna_sink(nullptr); }
    } detach{m};
    m.hardware.set_opna_sink(&recorder);
    Progress progress(err, total);
    for (uint64_t done = 0; done < total;) {
      done = std::min(total, done + kRenderBlock);
      // A handler may have run past the block's end; time then waits for the samples.
      const uint64_t target = start + done * kClocksPerSample;
      if (m.clock < target) run_guest_time(m, target - m.clock);
      recorder.generate_to(done, output.sink());
      progress.at(done);
    }
    progress.done();
    output.finish();
    if (log_file.is_open()) {
      log_file.close();
      if (!log_file) throw Refusal{"cannot write " + render_log_};
    }
    if (!chip.has_rhythm_rom() && recorder.rhythm_keyed()) err << kNoRom;
    if (keep_) sm.save();
  } catch (const Refusal& r) {
    err << "tavikbox: " << r.line << "\n";
    return 1;
  } catch (const HostError& e) {
    err << e.what() << "\n";
    return kHostErrorExit;
  } catch (const std::runtime_error& e) {
    err << "tavikbox: " << e.what() << "\n";
    return 1;
  }
  return 0;
}

int SoundCommands::replay(std::ostream& out, std::ostream& err) {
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
