#include "box/render_engine.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <stdexcept>
#include <vector>

#include "box/chip_recorder.h"
#include "machine/guest.h"
#include "machine/host_error.h"
#include "sound/log_player.h"
#include "sound/rhythm_rom.h"

namespace tavik {

namespace {

constexpr double kDefaultRenderSeconds = 180;
// Machine time is run forward and turned into samples this many samples at a time. Each
// run of machine time sets the processor up anew, so blocks are long; the samples do not
// depend on the block, since every write is stamped with its machine time.
constexpr uint64_t kRenderBlock = 8192;

bool ends_with(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// A render's register log.
class LogFile {
 public:
  explicit LogFile(const std::string& path) : path_(path) {
    if (path.empty()) return;
    file_.open(path, std::ios::binary | std::ios::trunc);
    if (!file_) throw RenderRefusal{"cannot write " + path + ": " + std::strerror(errno)};
  }
  std::ostream* stream() { return path_.empty() ? nullptr : &file_; }
  void close() {
    if (path_.empty()) return;
    file_.close();
    if (!file_) throw RenderRefusal{"cannot write " + path_};
  }

 private:
  std::string path_;
  std::ofstream file_;
};

// "\rtavikbox: rendering 12.0 of 180.0 s", at most every half second of audio.
class Progress {
 public:
  Progress(std::ostream& err, uint64_t total, bool shown)
      : err_(err), total_(total), shown_(shown) {}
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

const char* const kNeedsGenuineDriver =
    "render needs a genuine driver resident (tavikbox run GAME/DRIVER.COM, then tavik SONG): "
    "the stand-ins make no sound";

const char* const kNoRhythmRom =
    "tavikbox: no rhythm ROM (set TAVIK_RHYTHM_ROM to your 8192-byte ym2608_adpcm_rom.bin, or "
    "put it in $XDG_DATA_HOME/tavik/): the rhythm sounds are silent\n";

int run_sound_work(std::ostream& err, const std::function<void()>& body) {
  try {
    body();
  } catch (const RenderRefusal& r) {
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

RenderChoice parse_render_options(const std::string& path, const RenderOptions& options) {
  RenderChoice c;
  const std::string& format = options.format;
  if (format.empty())
    c.format = ends_with(path, ".flac") ? sound::AudioFormat::kFlac : sound::AudioFormat::kWav;
  else if (format == "wav")
    c.format = sound::AudioFormat::kWav;
  else if (format == "flac")
    c.format = sound::AudioFormat::kFlac;
  else
    throw RenderRefusal{"--format is wav or flac, not '" + format + "'"};
  c.rate = 0;
  for (uint32_t r : sound::kOutputRates)
    if (options.rate == std::to_string(r)) c.rate = r;
  if (options.rate == "55467") c.rate = sound::kOpnaNominalRate;
  if (!c.rate) throw RenderRefusal{"--rate is 55466, 48000 or 44100, not '" + options.rate + "'"};
  if (!options.seconds.empty()) {
    size_t used = 0;
    double s = -1;
    try {
      s = std::stod(options.seconds, &used);
    } catch (const std::exception&) {
    }
    if (used != options.seconds.size() || !(s > 0) || s > kMaxRenderSeconds)
      throw RenderRefusal{"--seconds is a length in seconds up to " +
                          std::to_string(static_cast<int>(kMaxRenderSeconds)) + ", not '" +
                          options.seconds + "'"};
    c.samples = sound::samples_for_seconds(s);
  }
  return c;
}

uint64_t default_render_samples() {
  return sound::samples_for_seconds(kDefaultRenderSeconds);
}

bool genuine_resident(const Machine& m) {
  for (const auto& [name, record] : m.residents)
    if (record.genuine) return true;
  return false;
}

void load_rhythm_rom(sound::Opna& chip, const std::string& named) {
  std::optional<std::filesystem::path> path;
  if (!named.empty())
    path = named;
  else
    path = sound::rhythm_rom_path();
  if (!path) return;
  std::vector<uint8_t> rom;
  std::string error = sound::read_rhythm_rom(*path, rom);
  if (!error.empty()) throw RenderRefusal{error};
  chip.load_rhythm_rom(rom);
}

void render_to(Machine& m, const RenderChoice& choice, const std::string& path,
               std::ostream& standard_output, std::ostream& err, const std::string& log_path) {
  sound::Opna chip;
  load_rhythm_rom(chip, "");
  LogFile log(log_path);
  sound::AudioOutput output(path, standard_output, choice.format, choice.rate);
  const RenderJob job{.samples = choice.samples.value_or(default_render_samples()),
                      .log = log.stream(),
                      .progress = isatty(STDERR_FILENO) == 1};
  const RenderResult result = render_machine(m, chip, job, output, err);
  log.close();
  if (result.rhythm_without_rom) err << kNoRhythmRom;
}

RenderResult render_machine(Machine& m, sound::Opna& chip, const RenderJob& job,
                            sound::AudioOutput& output, std::ostream& err) {
  const RenderResult result = render_machine(m, chip, job, output.sink(), err);
  output.finish();
  return result;
}

RenderResult render_machine(Machine& m, sound::Opna& chip, const RenderJob& job,
                            sound::AudioSink& sink, std::ostream& err) {
  const uint64_t start = m.clock;
  ChipRecorder recorder(chip, start, job.log);
  recorder.restore(m.hardware.board().state().regs, m.hardware.board().adpcm_ram());
  // The board feeds the recorder only for this run; the sink is not saved.
  struct Detach {
    Machine& m;
    ~Detach() { m.hardware.set_opna_sink(nullptr); }
  } detach{m};
  m.hardware.set_opna_sink(&recorder);
  Progress progress(err, job.samples, job.progress);
  for (uint64_t done = 0; done < job.samples;) {
    done = std::min(job.samples, done + kRenderBlock);
    // A handler may have run past the block's end; time then waits for the samples.
    const uint64_t target = start + done * kClocksPerSample;
    if (m.clock < target) run_guest_time(m, target - m.clock);
    recorder.generate_to(done, sink);
    progress.at(done);
  }
  progress.done();
  return RenderResult{.rhythm_without_rom = !chip.has_rhythm_rom() && recorder.rhythm_keyed()};
}

}  // namespace tavik
