// Rendering what the sound board plays: the machine's time is run forward with its
// resident genuine driver serving its interrupts, and the chip's output is written as WAV
// or FLAC. `render`, `play --render` and `rip --render` all go through here.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>

#include "machine/machine.h"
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

// The output options as typed.
struct RenderOptions {
  std::string seconds, rate = "55466", format;
};

struct RenderChoice {
  sound::AudioFormat format = sound::AudioFormat::kWav;
  uint32_t rate = sound::kOpnaNominalRate;
  std::optional<uint64_t> samples;  // from --seconds
};

// Checks the options for an output named `path` (its name gives the format when --format
// is not given); throws RenderRefusal.
RenderChoice parse_render_options(const std::string& path, const RenderOptions& options);

// The samples a render without --seconds writes: the length of a long game tune with its loop.
uint64_t default_render_samples();
// Renders longer than this are refused: a log stamped far in the future is a mistake.
inline constexpr double kMaxRenderSeconds = 6 * 3600;

// The line (without the program name) for a machine in which no genuine driver is resident.
extern const char* const kNeedsGenuineDriver;
bool genuine_resident(const Machine& m);

// Loads the rhythm ROM named on the command line (it must be good; throws RenderRefusal) or,
// with `named` empty, from the user's usual place when there is one.
void load_rhythm_rom(sound::Opna& chip, const std::string& named);
// The line said once when a render keyed the rhythm unit without its ROM.
extern const char* const kNoRhythmRom;

struct RenderJob {
  uint64_t samples = 0;
  std::ostream* log = nullptr;  // every register write, in the replay format; null: none
  bool progress = false;        // a progress line on `err`
};

struct RenderResult {
  bool rhythm_without_rom = false;  // the rhythm unit was keyed but had no ROM
};

// The render of a command: `m`'s time run forward for the chosen length into `path` (or
// `standard_output` for "-"), with the user's rhythm ROM, a progress line on a terminal,
// every register write logged to `log_path` when it is given (opened before the output,
// so that a log that cannot be written leaves no output behind), and the missing ROM said
// once on `err`. Throws as run_sound_work expects.
void render_to(Machine& m, const RenderChoice& choice, const std::string& path,
               std::ostream& standard_output, std::ostream& err, const std::string& log_path = "");

// Runs `m`'s time forward for the job's samples, feeding the board's writes to `chip` (its
// rhythm ROM already loaded), and writes the chip's output to `output`. Throws
// std::runtime_error for an output that cannot be written.
RenderResult render_machine(Machine& m, sound::Opna& chip, const RenderJob& job,
                            sound::AudioOutput& output, std::ostream& err);
// The same into any sink, block by block, without finishing it: for samples that go
// somewhere other than a file (`listen`). A sink that throws ends the render there.
RenderResult render_machine(Machine& m, sound::Opna& chip, const RenderJob& job,
                            sound::AudioSink& sink, std::ostream& err);

}  // namespace tavik
