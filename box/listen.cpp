#include "box/listen.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>

#include "box/listen_device.h"
#include "box/listen_display.h"
#include "box/listen_playback.h"
#include "box/listen_terminal.h"
#include "box/play.h"
#include "box/rip_engine.h"
#include "box/song_length.h"
#include "box/sound_commands.h"
#include "machine/saved/saved_machine.h"
#include "machine/text/console.h"
#include "world/world.h"

namespace tavik {

namespace {

namespace fs = std::filesystem;

constexpr double kChipRate =
    static_cast<double>(sound::kOpnaRateNumerator) / sound::kOpnaRateDenominator;
// The display is drawn this often; keys and signals are looked at as often.
constexpr int kTickMs = 50;
constexpr double kSeekSeconds = 5;
constexpr uint32_t kDefaultListenRate = 48000;

const char* const kListenNeedsGenuine =
    "listen needs a genuine driver resident (tavikbox run GAME/DRIVER.COM): the stand-ins make "
    "no sound";

bool all_digits(const std::string& s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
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

// The length shown: for a song that ends, where its notes end rather than the longest
// its release may take.
uint64_t shown_length(const RenderPlan& plan) {
  return plan.until_silent ? plan.release_from : plan.end;
}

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
    // An archive's entries that are no music are passed over.
    const bool run = s.code >= 0;
    if (f.archive && !s.played &&
        not_a_song(run ? s.code : s.probe_code, run ? s.ending : s.probe_ending))
      continue;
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
  if (run.code != 0) throw SongRefused{outcome_text(run.code, run.report), run.code};
  r.titles = title_lines(run.report);
  r.image = serialize_machine(m);
  return r;
}

// The list of songs played one after another, with the keys and the display when on a
// terminal.
class Listener {
 public:
  Listener(std::vector<ListenSong> songs, size_t first, AudioDevice& device,
           const RenderChoice& choice, bool display, bool keys, std::ostream& out,
           std::ostream& err)
      : songs_(std::move(songs)),
        index_(first),
        device_(device),
        choice_(choice),
        display_(display),
        keys_(display && keys),
        mode_(console_mode_for_stdout("tavikbox")),
        out_(out),
        err_(err) {}

  int run() {
    SignalPipe signals;
    std::optional<RawTerminal> raw;
    if (keys_) raw.emplace(STDIN_FILENO);
    Playback playback(device_, choice_.rate, choice_.rom, choice_.chip);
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
      take_plan();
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
        uint64_t to = static_cast<uint64_t>(std::max(0.0, at));
        if (planned_) to = std::min(to, planned_->plan.end > 0 ? planned_->plan.end - 1 : 0);
        playback_->start(image_, planner_, to, true);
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
        planner_.reset();  // a search still under way for the song before is given up
        planner_ = std::make_shared<SongPlanner>(image_, choice_);
        planned_.reset();
        playback_->start(image_, planner_, 0, cut);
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

  // Takes the song's plan once it is found, and says the line it may have about the length.
  void take_plan() {
    if (planned_ || !planner_) return;
    planned_ = planner_->plan();
    if (!planned_ || planned_->plan.note.empty()) return;
    if (display_)
      note_ = planned_->plan.note;
    else
      err_ << "tavikbox: " << planned_->plan.note << "\n" << std::flush;
  }

  void draw() {
    ScreenState s;
    const ListenSong& song = songs_[index_];
    s.heading = song.file.empty() ? "the song the saved machine holds"
                                  : "song " + std::to_string(index_ + 1) + " of " +
                                        std::to_string(songs_.size()) + ": " + song.label;
    s.titles = titles_;
    s.device = device_.name();
    s.note = note_;
    const FrameRing::Position p = playback_->position();
    s.elapsed = length_seconds(p.sample);
    s.levels = p.levels;
    bool planned_fade = false;
    if (planned_) {
      const RenderPlan& plan = planned_->plan;
      const SongLength& length = planned_->length;
      s.length = length_seconds(shown_length(plan));
      if (length.kind == SongLength::Kind::kLoops && p.sample >= length.intro)
        s.loop = ScreenState::Loop{.at = static_cast<unsigned>(std::min<uint64_t>(
                                       loops_played(length, p.sample) + 1, kMaxLoops + 1)),
                                   .of = choice_.loops};
      planned_fade = plan.fade > 0 && p.sample >= plan.fade_start;
    }
    s.mode = playback_->paused()                   ? ScreenState::Mode::kPaused
             : playback_->fading() || planned_fade ? ScreenState::Mode::kFading
                                                   : ScreenState::Mode::kPlaying;
    const ScreenStyle style{.colours = mode_ == ConsoleMode::kUtf8,
                            .unicode = mode_ != ConsoleMode::kSjis,
                            .columns = terminal_columns(STDOUT_FILENO)};
    screen_.draw(screen_lines(s, style));
  }

  std::vector<ListenSong> songs_;
  size_t index_;
  AudioDevice& device_;
  RenderChoice choice_;
  bool display_;  // standard output is a terminal
  bool keys_;     // and so is standard input
  ConsoleMode mode_;
  std::ostream& out_;
  std::ostream& err_;

  Playback* playback_ = nullptr;
  std::string image_;
  std::shared_ptr<SongPlanner> planner_;
  std::optional<SongPlan> planned_;
  std::vector<std::string> titles_;
  std::string note_;
  Screen screen_;
  int code_ = 0;
  std::optional<int> killed_by_;
};

}  // namespace

void listen_options(CLI::App& command, ListenRequest& request) {
  command.add_option("FILE", request.args,
                     "game files; a last number N starts at song N of the first file");
  add_seconds_option(command, request.options,
                     "a fixed length for each song, faded at its end (default: the song's own)");
  add_length_options(command, request.options);
  add_rate_option(command, request.options,
                  "55466 (the chip's own), 48000 or 44100 (default: 48000)");
  add_rom_option(command, request.options);
  add_chip_option(command, request.options);
}

int listen_command(const ListenRequest& request, std::ostream& out, std::ostream& err) {
  int code = 0;
  const int refused = run_sound_work(err, [&] {
    RenderOptions options = request.options;
    // Sound servers and devices take 48000 Hz most readily.
    if (!options.rate) options.rate = kDefaultListenRate;
    const RenderChoice choice = parse_render_options("", options);
    std::vector<std::string> files = request.args;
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
    load_rhythm_rom(rom_check, choice.rom);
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
    Listener listener(std::move(songs), first, *device, choice, isatty(STDOUT_FILENO) == 1,
                      isatty(STDIN_FILENO) == 1, out, err);
    code = listener.run();
  });
  return refused != 0 ? refused : code;
}

}  // namespace tavik
