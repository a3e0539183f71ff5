// Rendering what the sound board plays: the machine's time is run forward with its
// resident genuine driver serving its interrupts, and the chip's output is written as WAV,
// FLAC, Ogg or MP3 with the song's tags. `render`, `play --render` and `rip --render` all
// go through here, and `replay` takes its options and outputs from here too.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>

#include "box/output_file.h"
#include "box/song_length.h"
#include "machine/kernel/machine.h"
#include "sound/audio_output.h"
#include "sound/opna.h"

namespace tavik {

// A refused option or output, with its English line (without the program name).
struct RenderRefusal {
  std::string line;
};

// Runs `body`, the work of a sound command: a refusal or an output that cannot be written
// ends as one line on `err` and exit code 1, a failure of the saved machine as exit code
// 125; else 0.
int run_sound_work(std::ostream& err, const std::function<void()>& body);

// The output options as the command line gives them, each already checked by its option
// (see add_render_options); none: not given.
struct RenderOptions {
  std::optional<double> seconds;             // a fixed length, at least one sample
  std::optional<uint32_t> rate;              // one of kOutputRates; none: the format's own
  std::optional<sound::AudioFormat> format;  // none: by the output's name
  std::string rom;                           // the rhythm ROM
  bool force = false;
  std::optional<unsigned> loops;        // before the fade of a looping song (default 2)
  std::optional<double> fade;           // seconds; 0: none (default 10)
  std::optional<sound::ChipMode> chip;  // none: the hardware
};

struct RenderChoice {
  sound::AudioFormat format = sound::AudioFormat::kWav;
  uint32_t rate = sound::kOpnaNominalRate;
  std::optional<uint64_t> samples;  // from --seconds: a fixed length
  unsigned loops = 2;               // the loops a looping song plays before its fade
  uint64_t fade = 0;                // samples
  std::string rom;                  // from --rom
  Replace replace = Replace::kNever;
  sound::ChipMode chip = sound::ChipMode::kHardware;  // --chip
};

// The render the options choose for an output named `path` (its extension, in any letter
// case, gives the format; --format chooses for "-" and for rip's renders, where `path` is
// empty); throws RenderRefusal.
RenderChoice parse_render_options(const std::string& path, const RenderOptions& options);
// Refuses options given without what they are for (`for_what` names it: "--render").
void refuse_unused_render_options(const RenderOptions& options, const std::string& for_what);

// The line (without the program name) for an output that was refused or failed.
std::string output_refusal(const WriteResult& w);
// Opens `out` at `path` for a render; throws RenderRefusal when it cannot be.
void open_render_output(OutputFile& out, const std::string& path, Replace replace,
                        const InputFiles& inputs);
// Puts a finished output in place; throws RenderRefusal on failure.
void commit_render_output(OutputFile& out);
// An audio output whose reader has gone (a closed pipe): the command ends quietly, exit 0.
struct ReaderGone {};
// Throws for an encoder's write failure on the output shown as `shown`: ReaderGone for a
// closed pipe, else a RenderRefusal naming the output and the failure.
[[noreturn]] void refuse_audio_write(const std::string& shown, const sound::AudioWriteError& e);

// Renders longer than this are refused: a log stamped far in the future is a mistake.
inline constexpr double kMaxRenderSeconds = 6 * 3600;
// The most loops a render plays, and what a render plays without --loops and --fade.
inline constexpr unsigned kMaxLoops = 99;
inline constexpr unsigned kDefaultLoops = 2;
inline constexpr double kDefaultFadeSeconds = 10;

// What a render of `m` as it is now does over time: the fixed length of --seconds, or the
// song's own length found by running a copy of `m` (box/song_length.h), which is also given
// in `found` when it is not null (left as it is for a fixed length). `stop` as for
// find_song_length.
RenderPlan plan_render(const Machine& m, const RenderChoice& choice, SongLength* found = nullptr,
                       const std::atomic<bool>* stop = nullptr);

// The line (without the program name) for a machine in which no genuine driver is resident.
extern const char* const kNeedsGenuineDriver;
bool genuine_resident(const Machine& m);

// Loads the rhythm ROM named on the command line (it must be good; throws RenderRefusal) or,
// with `named` empty, from the user's usual place when there is one.
void load_rhythm_rom(sound::Opna& chip, const std::string& named);
// The ROM that load_rhythm_rom would read, as an input of the command.
void add_rom_input(const std::string& named, InputFiles& inputs);
// The line said once when a render keyed the rhythm unit without its ROM.
extern const char* const kNoRhythmRom;

struct RenderJob {
  RenderPlan plan;
  std::ostream* log = nullptr;  // every register write, in the replay format; null: none
  bool progress = false;        // a progress line on `err`
  sound::ChipMode chip = sound::ChipMode::kHardware;  // the rules the chip makes samples by
};

struct RenderResult {
  bool rhythm_without_rom = false;  // the rhythm unit was keyed but had no ROM
  bool silent = false;              // every sample written was 0
  uint64_t samples = 0;             // at the chip's rate, as written
};
// The line (without the program name) said when a render came out digitally silent.
extern const char* const kSilentRender;

// The render of a command: `m`'s time run forward for the chosen length into `path` ("-"
// is standard output) with `tags`, with the user's rhythm ROM, a progress line on a
// terminal, every register write logged to `log_path` when it is given, on `err` the length chosen
// where the song's was not found, the song's warnings (box/song_warnings.h), the missing ROM and a
// silent render, once each. Both outputs are written as temporary files and put in place only
// when whole; neither may be one of `inputs` or the other. Throws as run_sound_work expects.
void render_to(Machine& m, const RenderChoice& choice, const std::string& path,
               const sound::SongTags& tags, InputFiles inputs, std::ostream& err,
               const std::string& log_path = "");

// The same in two steps, for a command that must know its outputs can be written before it
// starts the song: the outputs are opened (throws RenderRefusal), then rendered into.
struct RenderOutputs {
  std::string path, log_path;
  OutputFile output, log;
};
void open_render_outputs(RenderOutputs& outputs, const RenderChoice& choice,
                         const InputFiles& inputs);
// `song_dir` is where the player found the song, for its sample files; empty: not known.
void render_to(Machine& m, const RenderChoice& choice, RenderOutputs& outputs,
               const sound::SongTags& tags, std::ostream& err,
               const std::filesystem::path& song_dir = {});

// Runs `m`'s time forward as the job's plan says, with the machine's sound chip (its rhythm
// ROM already loaded) listening, and writes the chip's output, faded and trimmed as
// planned, to `output`. Throws std::runtime_error for an output that cannot be written.
RenderResult render_machine(Machine& m, const RenderJob& job, sound::AudioOutput& output,
                            std::ostream& err);
// The same into any sink, without finishing it: for samples that go somewhere other than a
// file (`listen`). A sink that throws ends the render there.
RenderResult render_machine(Machine& m, const RenderJob& job, sound::AudioSink& sink,
                            std::ostream& err);

}  // namespace tavik
