#include "box/listen.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <sstream>
#include <thread>

#include "box/listen_device.h"
#include "box/listen_display.h"
#include "box/listen_ring.h"
#include "box/listen_terminal.h"
#include "box/play.h"
#include "box/rip_engine.h"
#include "hosts/world.h"
#include "machine/console.h"
#include "machine/host_error.h"
#include "machine/saved_machine.h"
#include "sound/resampler.h"

namespace tavik {

namespace {

namespace fs = std::filesystem;

constexpr double kChipRate =
    static_cast<double>(sound::kOpnaRateNumerator) / sound::kOpnaRateDenominator;
// How far the render runs ahead of what is heard.
constexpr double kRingSeconds = 0.5;
// The frames the output thread hands the device at a time, and how long it waits for room.
constexpr size_t kPumpFrames = 1024;
constexpr std::chrono::milliseconds kPumpWait{20};
// The display is drawn this often; keys and signals are looked at as often.
constexpr int kTickMs = 50;
// The meters take the channels' levels this often (in chip samples).
constexpr uint64_t kMarkEvery = sound::kOpnaNominalRate / 40;
constexpr double kSeekSeconds = 5;
// The fade of the f key.
constexpr double kFadeKeySeconds = 3;

const char* const kListenNeedsGenuine =
    "listen needs a genuine driver resident (tavikbox run GAME/DRIVER.COM): the stand-ins make "
    "no sound";

bool all_digits(const std::string& s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

// Codes with which the player says an entry is no song (sound effects, an archive's data).
bool not_a_song(int code) {
  return code == 1 || code == 7 || code == 8 || code == 99;
}

// One song of the list, as the survey found it.
struct ListenSong {
  fs::path file;            // absolute; empty for the song the saved machine holds
  std::string player_name;  // the name the player is given (CP932)
  uint16_t number = 0;      // 0 for a file that is one song
  std::string label;        // readable: "bank.pmd 2"
  SongNeeds needs;
  std::string refusal;  // why it cannot be played, when the survey already knows
};

// A song made ready: the machine at its start, and what to show for it.
struct ReadySong {
  std::string image;  // the machine, serialized
  std::vector<std::string> titles;
  std::string said;  // what `play` prints for it (UTF-8 or as the console asks)
};

// A song that could not start: the line to show, and the exit code it gives.
struct SongRefused {
  std::string line;
  int code = 1;
};

std::vector<ListenSong> songs_of(const fs::path& path) {
  std::vector<ListenSong> songs;
  std::error_code ec;
  const fs::path file = fs::absolute(path, ec);
  const FileSurvey f = survey_file(path, SurveyOptions{});
  ListenSong whole{.file = file, .player_name = f.name, .label = path.string()};
  if (!f.error.empty() || f.row == 0) {
    whole.refusal = !f.error.empty()          ? f.error
                    : f.probe_message.empty() ? "not a music file the player knows"
                                              : f.probe_message;
    songs.push_back(whole);
    return songs;
  }
  for (const SongSurvey& s : f.songs) {
    const int code = s.code >= 0 ? s.code : s.probe_code;
    // An archive's entries that are no music are passed over.
    if (f.archive && !s.played && not_a_song(code)) continue;
    ListenSong song = whole;
    song.number = s.number;
    if (s.number != 0) song.label += " " + std::to_string(s.number);
    song.needs = song_needs(s);
    if (song.needs.setup && song.needs.setup->holder == "pps") {
      if (f.archive) continue;
      song.refusal = "sample data: no song to play";
    }
    songs.push_back(song);
  }
  return songs;
}

// Plays the song into the saved machine's genuine driver and saves the machine; throws
// SongRefused, or HostError for the saved machine.
ReadySong ready(const ListenSong& song, ConsoleMode mode) {
  ReadySong r;
  if (song.file.empty()) {
    SavedMachine saved(default_machine_path(), world_routine_kinds(),
                       SavedMachine::Start::kReadOnly);
    if (!genuine_resident(saved.machine())) throw SongRefused{kListenNeedsGenuine};
    r.image = serialize_machine(saved.machine());
    return r;
  }
  if (!song.refusal.empty()) throw SongRefused{song.refusal};
  const std::string name = song.file.filename().string();
  const std::optional<uint16_t> number =
      song.number ? std::optional<uint16_t>(song.number) : std::nullopt;
  const std::optional<std::vector<std::string>> args = player_args(name, number);
  if (!args)
    throw SongRefused{"the name \"" + name +
                      "\" has no Shift-JIS form, so the player cannot be given it"};
  // The lock is held for the song's start only, so that other runs are not kept waiting
  // while it plays.
  SavedMachine saved(default_machine_path(), world_routine_kinds());
  Machine& m = saved.machine();
  if (!genuine_resident(m)) throw SongRefused{kListenNeedsGenuine};
  const Readied readied = ready_for_song(m, song.needs, true);
  if (!readied.error.empty()) throw SongRefused{readied.error};
  const PlayerRun run = run_player_in(m, song.file.parent_path(), *args);
  saved.save();
  r.said = readied_line(readied) + render_console(run.console, mode);
  if (run.code != 0) throw SongRefused{final_message(run.console), run.code};
  r.titles = title_lines(run.console);
  r.image = serialize_machine(m);
  return r;
}

// The render's frames into the ring; a closed ring ends the render.
struct RingClosed {};
class RingSink : public sound::AudioSink {
 public:
  explicit RingSink(FrameRing& ring) : ring_(ring) {}
  void write(std::span<const int16_t> frames) override {
    if (!ring_.push(frames)) throw RingClosed{};
  }
  void finish() override {}

 private:
  FrameRing& ring_;
};

// Between the chip and the rest: drops what lies before a seek's target (rendered at full
// speed), and marks the song's position with the channels' levels for the meters.
class SongTap : public sound::AudioSink {
 public:
  SongTap(const sound::Opna& chip, sound::AudioSink& next, FrameRing& ring, uint64_t from)
      : chip_(chip), next_(next), ring_(ring), from_(from), next_mark_(from) {}
  void write(std::span<const int16_t> frames) override {
    const uint64_t end = chip_.samples(), begin = end - frames.size() / 2;
    if (end <= from_) return;
    const uint64_t skip = from_ > begin ? from_ - begin : 0;
    if (end >= next_mark_) {
      ring_.mark(SongMark{.sample = begin + skip, .levels = chip_.levels()});
      next_mark_ = end + kMarkEvery;
    }
    next_.write(frames.subspan(2 * skip));
  }
  void finish() override { next_.finish(); }

 private:
  const sound::Opna& chip_;
  sound::AudioSink& next_;
  FrameRing& ring_;
  uint64_t from_, next_mark_;
};

// The song's render thread, the output thread that feeds the device from the ring, and
// what they share.
class Playback {
 public:
  Playback(AudioDevice& device, uint32_t rate, const RenderJob& job)
      : device_(device),
        rate_(rate),
        job_(job),
        ring_(static_cast<size_t>(kRingSeconds * rate), rate, sound::kOpnaNominalRate) {
    pump_ = std::thread([this] { pump(); });
  }
  ~Playback() {
    join_render();
    stop_output();
  }
  Playback(const Playback&) = delete;
  Playback& operator=(const Playback&) = delete;

  // Starts the song in `image` at chip sample `from`; with `cut`, what the device still
  // holds of the song before is dropped (a key), else heard (the song before ended).
  void start(const std::string& image, uint64_t from, bool cut) {
    stop_render();
    {
      std::lock_guard lock(output_mutex_);
      ring_.restart(from);
      if (cut) device_.flush();
      played_ = 0;
      fade_from_.reset();
      done_ = false;
    }
    state_changed_.notify_all();
    image_ = image;
    render_ = std::thread([this, from] { render(from); });
  }

  // Ends the render thread (its frames stop at once); a failure of the render is thrown here.
  void stop_render() {
    join_render();
    if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
    if (lost_) throw std::runtime_error(lost_reason_);
  }

  // Ends the output thread; with `drain`, after what was queued has been heard.
  void stop_output(bool drain = false) {
    {
      std::lock_guard lock(state_mutex_);
      quit_ = true;
    }
    state_changed_.notify_all();
    device_.wake();
    if (pump_.joinable()) pump_.join();
    if (drain) device_.drain();
  }

  void pause(bool paused) {
    device_.pause(paused);
    {
      std::lock_guard lock(state_mutex_);
      paused_ = paused;
    }
    state_changed_.notify_all();
  }
  bool paused() const { return paused_; }

  // Fades out from what is heard now; the song ends when the fade does.
  void fade() {
    std::lock_guard lock(output_mutex_);
    if (!fade_from_) fade_from_ = played_;
  }
  bool fading() const { return fade_from_.has_value(); }

  // The song was heard to its end, or faded out.
  bool done() const { return done_; }
  bool rhythm_without_rom() const { return rhythm_without_rom_; }
  FrameRing::Position position() { return ring_.position(); }

 private:
  void join_render() {
    ring_.close();
    if (render_.joinable()) render_.join();
  }

  void render(uint64_t from) {
    try {
      Machine m(world_routine_kinds());
      deserialize_machine(image_, m);
      sound::Opna chip;
      load_rhythm_rom(chip, "");
      RingSink to_ring(ring_);
      std::unique_ptr<sound::Resampler> resampler;
      if (rate_ != sound::kOpnaNominalRate)
        resampler = std::make_unique<sound::Resampler>(to_ring, rate_);
      sound::AudioSink& after = resampler ? static_cast<sound::AudioSink&>(*resampler) : to_ring;
      SongTap tap(chip, after, ring_, from);
      std::ostringstream quiet;
      const RenderResult r = render_machine(m, chip, job_, tap, quiet);
      tap.finish();
      if (r.rhythm_without_rom) rhythm_without_rom_ = true;
    } catch (const RingClosed&) {
      return;
    } catch (...) {
      failure_ = std::current_exception();
    }
    ring_.end();
  }

  // Waits while paused, or after the song's end until the next one starts; false to quit.
  bool wait_to_play() {
    std::unique_lock lock(state_mutex_);
    state_changed_.wait(lock, [&] { return quit_ || (!paused_ && !done_); });
    return !quit_;
  }

  void pump() {
    std::vector<int16_t> frames(2 * kPumpFrames);
    try {
      while (wait_to_play()) {
        const size_t room = device_.writable(kPumpWait);
        if (room == 0 || !ring_.wait_for_frames(static_cast<int>(kPumpWait.count()))) {
          if (ring_.finished()) done_ = true;
          continue;
        }
        std::lock_guard lock(output_mutex_);
        const size_t n = ring_.pop(std::span(frames.data(), 2 * std::min(room, kPumpFrames)));
        if (fade_from_) fade_out(std::span(frames.data(), 2 * n));
        played_ += n;
        device_.write(std::span(frames.data(), 2 * n));
      }
    } catch (const std::exception& e) {
      // The device went away: the song ends, and so does the list.
      lost_reason_ = e.what();
      lost_ = true;
      done_ = true;
    }
  }

  // Scales frames by the fade's gain, from full at its start to nothing at its end.
  void fade_out(std::span<int16_t> frames) {
    const double length = kFadeKeySeconds * rate_;
    for (size_t i = 0; i < frames.size() / 2; ++i) {
      const double gain =
          std::max(0.0, 1 - static_cast<double>(played_ + i - *fade_from_) / length);
      if (gain == 0) done_ = true;
      frames[2 * i] = static_cast<int16_t>(frames[2 * i] * gain);
      frames[2 * i + 1] = static_cast<int16_t>(frames[2 * i + 1] * gain);
    }
  }

  AudioDevice& device_;
  uint32_t rate_;
  RenderJob job_;
  FrameRing ring_;
  std::string image_;
  std::thread render_, pump_;
  std::exception_ptr failure_;
  std::atomic<bool> rhythm_without_rom_{false};

  std::mutex state_mutex_;  // guards quit_ and paused_ for the waits
  std::condition_variable state_changed_;
  bool quit_ = false;
  std::atomic<bool> paused_{false};
  std::atomic<bool> done_{false}, lost_{false};
  std::string lost_reason_;  // written before lost_ is set

  // Held while frames go from the ring to the device, so that a restart drops them all.
  std::mutex output_mutex_;
  uint64_t played_ = 0;  // frames handed to the device since the start
  std::optional<uint64_t> fade_from_;
};

// The list of songs played one after another, with the keys and the display when on a
// terminal.
class Listener {
 public:
  Listener(std::vector<ListenSong> songs, size_t first, AudioDevice& device, uint32_t rate,
           const RenderJob& job, bool display, bool keys, std::ostream& out, std::ostream& err)
      : songs_(std::move(songs)),
        index_(first),
        device_(device),
        rate_(rate),
        job_(job),
        display_(display),
        keys_(display && keys),
        mode_(console_mode_for_stdout("tavikbox")),
        out_(out),
        err_(err) {}

  int run() {
    SignalPipe signals;
    std::optional<RawTerminal> raw;
    if (keys_) raw.emplace(STDIN_FILENO);
    Playback playback(device_, rate_, job_);
    playback_ = &playback;
    bool drain = false;
    if (open(index_, +1, false)) drain = play(signals);
    playback.stop_render();
    playback.stop_output(drain);
    playback_ = nullptr;
    raw.reset();
    if (playback.rhythm_without_rom()) err_ << kNoRhythmRom;
    if (killed_by_) {
      out_ << std::flush;
      SignalPipe::die_by(*killed_by_);
    }
    return code_;
  }

 private:
  // Runs until the list ends or a quit; true when the last song was heard to its end.
  bool play(SignalPipe& signals) {
    KeyDecoder keys;
    for (;;) {
      pollfd fds[2] = {{signals.fd(), POLLIN, 0}, {keys_ ? STDIN_FILENO : -1, POLLIN, 0}};
      if (::poll(fds, 2, kTickMs) < 0 && errno != EINTR)
        throw std::runtime_error(std::string("poll: ") + std::strerror(errno));
      if (const std::optional<int> sig = signals.take()) {
        // A terminal's Ctrl-C arrives as a key; a signal from elsewhere ends the process as
        // it would have, once the terminal is given back.
        killed_by_ = *sig;
        return false;
      }
      if (fds[1].fd >= 0 && (fds[1].revents & POLLIN)) {
        unsigned char typed[64];
        const ssize_t n = ::read(STDIN_FILENO, typed, sizeof typed);
        for (ssize_t i = 0; i < n; ++i)
          if (const std::optional<Key> key = keys.feed(typed[i]))
            if (!act(*key)) return false;
      }
      if (playback_->done() && !open(index_ + 1, +1, false)) return true;
      if (display_) draw();
    }
  }

  // What a key does; false to quit.
  bool act(Key key) {
    switch (key) {
      case Key::kPause:
        playback_->pause(!playback_->paused());
        return true;
      case Key::kFade:
        playback_->fade();
        return true;
      case Key::kNext:
      case Key::kPrevious: {
        // At the first song, the previous one is that song again.
        const bool back = key == Key::kPrevious, again = back && index_ == 0;
        const bool more = open(back && !again ? index_ - 1
                               : again        ? 0
                                              : index_ + 1,
                               back && !again ? -1 : +1, true);
        playback_->pause(false);
        return more;
      }
      case Key::kBack:
      case Key::kForward: {
        const double step = (key == Key::kBack ? -kSeekSeconds : kSeekSeconds) * kChipRate;
        const double at = static_cast<double>(playback_->position().sample) + step;
        const uint64_t last = job_.samples > 0 ? job_.samples - 1 : 0;
        playback_->start(image_, std::min(last, static_cast<uint64_t>(std::max(0.0, at))), true);
        return true;
      }
      case Key::kQuit:
        return false;
    }
    return false;
  }

  // Starts song `i`, or the first after it in direction `step` that can be played; false
  // when the list has none left. `cut` as for Playback::start.
  bool open(size_t i, int step, bool cut) {
    playback_->stop_render();
    for (; i < songs_.size(); i += static_cast<size_t>(step)) {
      try {
        const ReadySong song = ready(songs_[i], mode_);
        index_ = i;
        image_ = song.image;
        titles_ = song.titles;
        if (!display_) out_ << song.said << std::flush;
        playback_->start(image_, 0, cut);
        return true;
      } catch (const SongRefused& r) {
        refuse(songs_[i], r);
      }
      if (step < 0 && i == 0) break;
    }
    return false;
  }

  void refuse(const ListenSong& song, const SongRefused& r) {
    if (code_ == 0) code_ = r.code;
    const std::string line = songs_.size() > 1 ? song.label + ": " + r.line : r.line;
    if (display_)
      note_ = line;
    else
      err_ << "tavikbox: " << line << "\n" << std::flush;
  }

  void draw() {
    ScreenState s;
    const ListenSong& song = songs_[index_];
    s.heading = song.file.empty() ? "the song the saved machine holds"
                                  : "song " + std::to_string(index_ + 1) + " of " +
                                        std::to_string(songs_.size()) + ": " + song.label;
    s.titles = titles_;
    s.length = static_cast<double>(job_.samples) / kChipRate;
    s.device = device_.name();
    s.note = note_;
    const FrameRing::Position p = playback_->position();
    s.elapsed = static_cast<double>(p.sample) / kChipRate;
    s.levels = p.levels;
    s.mode = playback_->paused()   ? ScreenState::Mode::kPaused
             : playback_->fading() ? ScreenState::Mode::kFading
                                   : ScreenState::Mode::kPlaying;
    const ScreenStyle style{.colours = mode_ == ConsoleMode::kUtf8,
                            .unicode = mode_ != ConsoleMode::kSjis,
                            .columns = terminal_columns(STDOUT_FILENO)};
    screen_.draw(screen_lines(s, style));
  }

  std::vector<ListenSong> songs_;
  size_t index_;
  AudioDevice& device_;
  uint32_t rate_;
  RenderJob job_;
  bool display_;  // standard output is a terminal
  bool keys_;     // and so is standard input
  ConsoleMode mode_;
  std::ostream& out_;
  std::ostream& err_;

  Playback* playback_ = nullptr;
  std::string image_;
  std::vector<std::string> titles_;
  std::string note_;
  Screen screen_;
  int code_ = 0;
  std::optional<int> killed_by_;
};

}  // namespace

RenderJob listen_job(const RenderChoice& choice) {
  return RenderJob{.samples = choice.samples.value_or(default_render_samples())};
}

ListenCommand::ListenCommand(CLI::App& app) {
  command_ = app.add_subcommand(
      "listen",
      "plays songs through the sound server as the genuine driver plays them: listen "
      "[FILE...] [N] (no FILE: the song the saved machine holds)");
  command_->add_option("FILE", args_,
                       "game files; a last number N starts at song N of the first file");
  options_.rate = "48000";
  command_->add_option("--seconds", options_.seconds, "the length of each song (default: 180)");
  command_->add_option("--rate", options_.rate,
                       "55466 (the chip's own), 48000 (the default) or 44100");
}

int ListenCommand::run(std::ostream& out, std::ostream& err) {
  int code = 0;
  const int refused = run_sound_work(err, [&] {
    const RenderChoice choice = parse_render_options("", options_);
    std::vector<std::string> files = args_;
    std::optional<uint16_t> number;
    if (!files.empty() && all_digits(files.back()) && !fs::exists(files.back())) {
      const unsigned long n = std::stoul(files.back().substr(0, 6));
      if (files.size() == 1 || n > 0xFFFF)
        throw RenderRefusal{"listen FILE... N: the song number " + files.back() +
                            " needs a file before it and is at most 65535"};
      number = static_cast<uint16_t>(n);
      files.pop_back();
    }
    // Nothing is changed before it is known that the songs can be heard.
    {
      SavedMachine saved(default_machine_path(), world_routine_kinds(),
                         SavedMachine::Start::kReadOnly);
      if (!genuine_resident(saved.machine())) throw RenderRefusal{kListenNeedsGenuine};
    }
    sound::Opna rom_check;
    load_rhythm_rom(rom_check, "");
    std::unique_ptr<AudioDevice> device;
    try {
      device = open_audio_device(choice.rate);
    } catch (const NoAudioDevice& e) {
      throw RenderRefusal{e.what()};
    }

    std::vector<ListenSong> songs;
    size_t first = 0;
    if (files.empty()) songs.push_back(ListenSong{.label = "the saved machine's song"});
    for (size_t f = 0; f < files.size(); ++f) {
      std::vector<ListenSong> of = songs_of(files[f]);
      if (f == 0 && number) {
        auto it = std::find_if(of.begin(), of.end(),
                               [&](const ListenSong& s) { return s.number == *number; });
        if (it == of.end()) {
          // The player itself says why the number is not a song.
          ListenSong asked = of.front();
          asked.number = *number;
          asked.label = files[f] + " " + std::to_string(*number);
          asked.refusal.clear();
          it = of.insert(of.begin(), asked);
        }
        first = static_cast<size_t>(it - of.begin());
      }
      songs.insert(songs.end(), of.begin(), of.end());
    }
    Listener listener(std::move(songs), first, *device, choice.rate, listen_job(choice),
                      isatty(STDOUT_FILENO) == 1, isatty(STDIN_FILENO) == 1, out, err);
    code = listener.run();
  });
  return refused != 0 ? refused : code;
}

}  // namespace tavik
