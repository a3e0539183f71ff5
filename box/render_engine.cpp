/*
 * Runs the emulated machine's time forward and writes what its sound chip plays as audio. Options
 * are first settled into a RenderChoice, the outputs are opened, and a plan of the length and fade
 * is made; only then does render_machine alternate between running the guest and drawing samples
 * from the chip. The samples pass through a fade and a trailing-silence filter on their way to the
 * encoder, while a recorder may log the register writes. Refusals and write failures travel as
 * exceptions up to run_sound_work, which makes them an exit code, so an output is committed only
 * after everything before it has succeeded.
 */
#include "box/render_engine.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <stdexcept>
#include <vector>

#include "box/chip_recorder.h"
#include "box/song_warnings.h"
#include "machine/kernel/guest.h"
#include "machine/memory/host_error.h"
#include "sound/fade.h"
#include "sound/log_player.h"
#include "sound/rhythm_rom.h"

namespace tavik {

namespace {

// A song that ends has died away once its sound has been silent this long.
constexpr double kSilenceAfterEndSeconds = 0.25;
// Machine time is run forward and turned into samples this many samples at a time. Each
// run of machine time sets the processor up anew, so blocks are long; the samples do not
// depend on the block, since every write is stamped with its machine time.
constexpr uint64_t kRenderBlock = 8192;

// "\rtavikbox: rendering 12.0 of 180.0 s", at most every half second of audio.
class Progress {
 public:
  Progress(std::ostream& err, uint64_t total, bool shown)
      : err_(err), total_(total), shown_(shown) {}
  void at(uint64_t samples) {
    // The last call, with samples equal to total_, is shown even inside the half-second pause, so
    // a full-length render ends on a line such as "180.0 of 180.0 s".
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
  // Counts machine clocks, not the nominal sample rate, so the times shown follow the chip's exact
  // rate.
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

const char* const kSilentRender = "the render is digitally silent";

const char* const kNoRhythmRom =
    "tavikbox: no rhythm ROM (set TAVIK_RHYTHM_ROM to your 8192-byte ym2608_adpcm_rom.bin, or "
    "put it in $XDG_DATA_HOME/tavik/): the rhythm sounds are silent\n";

// ReaderGone and RenderRefusal are plain structs, not standard exceptions, so each needs its own
// handler. HostError is caught ahead of std::runtime_error so that it keeps its own exit code
// whatever its base class is.
int run_sound_work(std::ostream& err, const std::function<void()>& body) {
  try {
    body();
  } catch (const ReaderGone&) {
    return 0;
  } catch (const RenderRefusal& r) {
    err << "tavikbox: " << r.line << "\n";
    return 1;
  } catch (const HostError& e) {
    err << "tavikbox: " << e.what() << "\n";
    return kHostErrorExit;
  } catch (const std::runtime_error& e) {
    err << "tavikbox: " << e.what() << "\n";
    return 1;
  }
  return 0;
}

RenderChoice parse_render_options(const std::string& path, const RenderOptions& options) {
  RenderChoice c;
  // The format asked for, else the one the output's name gives; standard output and a
  // stream by name (a FIFO, /dev/stdout) are WAV unless told.
  c.format = options.format.value_or(sound::AudioFormat::kWav);
  const bool asked = options.format.has_value();
  struct stat st {};
  // A path that does not exist yet fails the stat and so is no stream: its name must give the
  // format unless --format does.
  const bool stream = path == "-" || (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) &&
                                      !S_ISDIR(st.st_mode));
  if (!path.empty() && !stream) {
    const std::optional<sound::AudioFormat> by_name = sound::format_of_path(path);
    if (!by_name && !asked)
      throw RenderRefusal{"cannot tell the format of " + path + ": name it " +
                          sound::format_extensions() + ", or give --format"};
    // A name and --format that disagree are refused rather than one silently winning: "a.flac"
    // with --format ogg throws here.
    if (by_name && asked && *by_name != c.format)
      throw RenderRefusal{path + " is named for " +
                          std::string(sound::format_info(*by_name).shown) + ", not for " +
                          std::string(sound::format_info(c.format).shown)};
    if (by_name) c.format = *by_name;
  }
  const sound::AudioFormatInfo& info = sound::format_info(c.format);
  if (!sound::format_writable(c.format))
    throw RenderRefusal{"this system's libsndfile cannot write " + std::string(info.shown)};

  // The first rate in a format's list is its default, so the order of that list matters.
  c.rate = options.rate.value_or(info.rates.front());
  if (std::find(info.rates.begin(), info.rates.end(), c.rate) == info.rates.end()) {
    std::string rates;
    for (size_t i = 0; i < info.rates.size(); ++i)
      rates += (i == 0 ? "" : " or ") + std::to_string(info.rates[i]);
    throw RenderRefusal{"--rate " + std::to_string(c.rate) + " cannot be written as " +
                        std::string(info.shown) + ", which takes " + rates};
  }
  // Without --seconds c.samples stays empty, and that is what makes plan_render look for the
  // song's own length.
  if (options.seconds) c.samples = sound::samples_for_seconds(*options.seconds);
  c.fade = sound::samples_for_seconds(options.fade.value_or(kDefaultFadeSeconds));
  c.loops = options.loops.value_or(kDefaultLoops);
  c.rom = options.rom;
  c.replace = options.force ? Replace::kExisting : Replace::kNever;
  c.chip = options.chip.value_or(sound::ChipMode::kHardware);
  return c;
}

RenderPlan plan_render(const Machine& m, const RenderChoice& choice, SongLength* found,
                       const std::atomic<bool>* stop) {
  if (choice.samples) return fixed_plan(*choice.samples, choice.fade);
  const SongLength length = find_song_length(m, choice.loops, stop);
  if (found != nullptr) *found = length;
  return song_plan(length, choice.loops, choice.fade);
}

void refuse_unused_render_options(const RenderOptions& options, const std::string& for_what) {
  const std::pair<const char*, bool> given[] = {
      {"--seconds", options.seconds.has_value()}, {"--rate", options.rate.has_value()},
      {"--format", options.format.has_value()},   {"--rom", !options.rom.empty()},
      {"--chip", options.chip.has_value()},       {"--force", options.force},
      {"--loops", options.loops.has_value()},     {"--fade", options.fade.has_value()}};
  // The first option set, in the table's order, ends the check: with --rate and --fade both given,
  // the message names --rate.
  for (const auto& [name, set] : given)
    if (set) throw RenderRefusal{std::string(name) + " is for " + for_what + " only"};
}

std::string output_refusal(const WriteResult& w) {
  switch (w.outcome) {
    case WriteResult::kExists:
      return w.line + " (--force replaces it)";
    case WriteResult::kTerminal:
      return w.line + ": give a file name, or pipe the samples on (| aplay)";
    default:
      return w.line;
  }
}

void open_render_output(OutputFile& out, const std::string& path, Replace replace,
                        const InputFiles& inputs) {
  const WriteResult w = out.open(path, replace, inputs, OutputFile::Streams::kYes);
  if (!w.ok()) throw RenderRefusal{output_refusal(w)};
}

void commit_render_output(OutputFile& out) {
  const WriteResult w = out.commit();
  if (!w.ok()) throw RenderRefusal{output_refusal(w)};
}

void refuse_audio_write(const std::string& shown, const sound::AudioWriteError& e) {
  // The reader of a pipe has gone (`| head`, a player that quit): the command ends quietly,
  // as every tavikbox command does then.
  if (e.error == EPIPE) throw ReaderGone{};
  // An error number of 0 means the failure did not come with a system error, so the encoder's own
  // text is used instead.
  throw RenderRefusal{"cannot write " + (shown == "-" ? std::string("standard output") : shown) +
                      ": " + (e.error != 0 ? write_error_text(e.error) : std::string(e.what()))};
}

// One genuine record of any kind is enough here; whether it is the driver a certain song needs is
// a separate question, which genuine_driver answers.
bool genuine_resident(const Machine& m) {
  for (const auto& [name, record] : m.residents)
    if (record.genuine) return true;
  return false;
}

namespace {

// Shared by load_rhythm_rom and add_rom_input, so the file protected from being overwritten is the
// same one that is read.
std::optional<std::filesystem::path> rom_path(const std::string& named) {
  if (!named.empty()) return named;
  return sound::rhythm_rom_path();
}

}  // namespace

void load_rhythm_rom(sound::Opna& chip, const std::string& named) {
  const std::optional<std::filesystem::path> path = rom_path(named);
  if (!path) return;
  std::vector<uint8_t> rom;
  std::string error = sound::read_rhythm_rom(*path, rom);
  // Having no ROM at all is accepted above, but once there is a path, named or found, a file that
  // does not read well stops the command.
  if (!error.empty()) throw RenderRefusal{error};
  chip.load_rhythm_rom(rom);
}

void add_rom_input(const std::string& named, InputFiles& inputs) {
  if (const std::optional<std::filesystem::path> path = rom_path(named)) inputs.add(*path);
}

void open_render_outputs(RenderOutputs& outputs, const RenderChoice& choice,
                         const InputFiles& inputs) {
  const std::string& path = outputs.path;
  const std::string& log_path = outputs.log_path;
  // "-" is not a file, so when either side is "-" the two are compared as text: two "-" clash,
  // while "-" and "a.wav" do not. Otherwise same_output decides. The test comes before either
  // output is opened.
  if (!log_path.empty() &&
      (log_path == "-" || path == "-" ? log_path == path : same_output(log_path, path)))
    throw RenderRefusal{"--log " + log_path + " is the render's output too"};
  open_render_output(outputs.output, path, choice.replace, inputs);
  if (!log_path.empty()) open_render_output(outputs.log, log_path, choice.replace, inputs);
}

void render_to(Machine& m, const RenderChoice& choice, RenderOutputs& outputs,
               const sound::SongTags& tags, std::ostream& err,
               const std::filesystem::path& song_dir) {
  // Loaded before the plan is made and the machine is run, since render_machine expects the chip
  // to have its ROM already.
  load_rhythm_rom(m.hardware.chip().synth(), choice.rom);
  std::optional<DescriptorStream> log;
  if (!outputs.log_path.empty()) log.emplace(outputs.log.fd());
  const RenderPlan plan = plan_render(m, choice);
  if (!plan.note.empty()) err << "tavikbox: " << plan.note << "\n";
  for (const std::string& w : song_warnings(m, song_dir)) err << "tavikbox: " << w << "\n";
  const RenderJob job{.plan = plan,
                      .log = log ? &*log : nullptr,
                      .progress = isatty(STDERR_FILENO) == 1,
                      .chip = choice.chip};
  RenderResult result;
  // The encoder is created inside the try so that a write failing in its constructor, during the
  // render or in finish() reaches refuse_audio_write. Its scope also ends before the output is
  // committed below.
  try {
    sound::AudioOutput audio(outputs.output.fd(), outputs.output.seekable(), choice.format,
                             choice.rate, tags, plan.end);
    result = render_machine(m, job, audio, err);
  } catch (const sound::AudioWriteError& e) {
    refuse_audio_write(outputs.path, e);
  }
  // The log is flushed and checked before either commit, so a log that could not be written keeps
  // the audio from being put in place too.
  if (log) {
    log->flush();
    if (!*log)
      throw RenderRefusal{"cannot write " + outputs.log_path + ": " +
                          write_error_text(log->error())};
  }
  commit_render_output(outputs.output);
  if (log) commit_render_output(outputs.log);
  if (result.rhythm_without_rom) err << kNoRhythmRom;
  if (result.silent) err << "tavikbox: " << kSilentRender << "\n";
}

void render_to(Machine& m, const RenderChoice& choice, const std::string& path,
               const sound::SongTags& tags, InputFiles inputs, std::ostream& err,
               const std::string& log_path) {
  // Added before the outputs are opened, so that neither of them can replace the ROM about to be
  // read.
  add_rom_input(choice.rom, inputs);
  RenderOutputs outputs{.path = path, .log_path = log_path};
  open_render_outputs(outputs, choice, inputs);
  render_to(m, choice, outputs, tags, err);
}

RenderResult render_machine(Machine& m, const RenderJob& job, sound::AudioOutput& output,
                            std::ostream& err) {
  const RenderResult result = render_machine(m, job, output.sink(), err);
  // Reached only when the render returned normally; a render that throws leaves the output
  // unfinished.
  output.finish();
  return result;
}

RenderResult render_machine(Machine& m, const RenderJob& job, sound::AudioSink& sink,
                            std::ostream& err) {
  OpnaChip& chip = m.hardware.chip();
  chip.synth().set_mode(job.chip);
  ChipRecorder recorder(job.log);
  // Taken before begin_render hands the recorder to the chip, so the state the chip starts from
  // comes ahead of the writes made during the render.
  recorder.snapshot(chip.synth());
  const RenderPlan& plan = job.plan;
  // The chip's samples are faded, then held back where they fall silent.
  sound::TrailingSilence trail(sink, plan.trim_silence);
  // Built from the far end back, as each stage holds the next: the chip feeds the fade, the fade
  // feeds trail, and trail feeds the sink. Silence is therefore judged after fading.
  sound::FadeOut fade(trail, plan.fade_start, plan.fade);
  chip.begin_render(m.clock, plan.end, fade, &recorder);
  // The chip hears the board for this render only; a render that fails writes nothing more.
  struct End {
    OpnaChip& chip;
    // Declared after the recorder, trail and fade, so it is destroyed before them and the chip
    // lets go of them while they still exist. It runs after a normal end_render too.
    ~End() { chip.abandon_render(); }
  } end{chip};
  const uint64_t died_away = sound::samples_for_seconds(kSilenceAfterEndSeconds);
  Progress progress(err, plan.end, job.progress);
  uint64_t done = 0;
  while (done < plan.end) {
    // The last block is cut to the plan: with an end of 20000 the blocks stop at 8192, 16384 and
    // 20000.
    done = std::min(plan.end, done + kRenderBlock);
    // A handler may have run past the block's end; time then waits for the samples.
    const uint64_t target = chip.render_time(done);
    if (m.clock < target) run_guest_time(m, target - m.clock);
    chip.render_to(done);
    progress.at(done);
    // Both tests are needed: a quiet passage before release_from must not end the render, and
    // sound still ringing after it must not be cut. They are made at block ends only, so the stop
    // can come up to a block late.
    if (plan.until_silent && done >= plan.release_from + died_away &&
        trail.silent_run() >= died_away)
      break;
  }
  progress.done();
  chip.end_render();
  // Counted before settle() closes the trail. With trimming, 24576 samples made and a silent run
  // of 4000 at the end give 20576 written.
  const uint64_t written = plan.trim_silence ? done - trail.silent_run() : done;
  trail.settle();
  // A missing ROM matters only if the rhythm unit was keyed, so both are required before it is
  // reported.
  return RenderResult{
      .rhythm_without_rom = !chip.synth().has_rhythm_rom() && recorder.rhythm_keyed(),
      .silent = !trail.heard(),
      .samples = written};
}

}  // namespace tavik
