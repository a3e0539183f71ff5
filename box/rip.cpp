/*
 * Surveys music files and writes the data found for each song as a file of its own, with the
 * sample files it asks for beside it and, on request, a rendered audio file. The arguments become
 * requests, and Ripper surveys and writes them one by one, queuing renders that run together after
 * the last survey. The list done_ ties this together: every outcome is appended to it, queued
 * renders refer to it by index, and the summary and exit code are counted from it. Names claimed
 * by songs, samples and renders share one set that ignores letter case, so no output of a run
 * lands on another.
 */
#include "box/rip.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <nlohmann/json.hpp>
#include <ostream>

#include "box/list.h"
#include "box/output_file.h"
#include "box/song_renders.h"
#include "machine/saved/saved_machine.h"
#include "machine/text/readable_text.h"
#include "player/core/messages.h"
#include "world/world.h"

namespace tavik {

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

bool all_digits(std::string_view s) {
  // An empty argument is not a number, so it goes on to be treated as a file name.
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

// A name taken from game data, made a plain file name: no directory separators, no
// control bytes, not "." or "..".
std::string plain_file_name(std::string_view utf8) {
  std::string out;
  for (char c : utf8) {
    const auto u = static_cast<unsigned char>(c);
    // Working byte by byte is sound for UTF-8, as the bytes of a multi-byte character are all 0x80
    // or above and match none of these. " A/B.M " becomes "A_B.M" once the spaces at its ends are
    // trimmed below.
    out.push_back(u < 0x20 || u == 0x7F || c == '/' || c == '\\' || c == ':' ? '_' : c);
  }
  const size_t first = out.find_first_not_of(' ');
  // An empty result tells the caller that no usable name is left; callers must test for it and not
  // join it to a directory.
  if (first == std::string::npos) return "";
  out = out.substr(first, out.find_last_not_of(' ') - first + 1);
  if (out == "." || out == "..") return "";
  return out;
}

// At most `bytes` bytes of UTF-8, cut before a character rather than inside one.
std::string cut_utf8(std::string s, size_t bytes) {
  if (s.size() <= bytes) return s;
  // s[n] is the first byte to be dropped, so while it is a continuation byte the cut would split a
  // character. "aé" is the bytes 61 C3 A9: a limit of 2 points at A9, steps back to C3 and leaves
  // "a".
  size_t n = bytes;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  s.resize(n);
  return s;
}

// Zeros are added up to the width of the highest number, so that names sort in song order: 7 with
// a highest of 120 gives "007".
std::string padded_number(uint16_t n, uint16_t highest) {
  std::string digits = std::to_string(n);
  const size_t width = std::to_string(highest).size();
  if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
  return digits;
}

// Only the ASCII letters are folded; other bytes pass unchanged. Names compared with each other
// must both have gone through here.
std::string folded(std::string_view name) {
  std::string out(name);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Names stay well below the 255 bytes a file name may have, suffixes included.
constexpr size_t kStemBytes = 200;

// Splits "NAME.EXT" into "NAME" and ".EXT" (a leading dot is part of the stem).
std::pair<std::string, std::string> split_extension(const std::string& name) {
  // The last dot counts: "A.B.M" splits into "A.B" and ".M", while ".BGM" has no extension.
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return {name, ""};
  return {name.substr(0, dot), name.substr(dot)};
}

// What became of one output (a song, or a sample file beside it).
enum class Status { kWritten, kSkipped, kFailed };

const char* status_name(Status s) {
  switch (s) {
    case Status::kWritten:
      return "written";
    case Status::kSkipped:
      return "skipped";
    case Status::kFailed:
      return "failed";
  }
  return "";
}

struct SampleOutput {
  std::string kind, name;
  std::optional<fs::path> output;
  size_t bytes = 0;
  // sample() relies on this default: its early returns for a missing file or an unusable name set
  // only the message.
  Status status = Status::kSkipped;
  std::string message;
};

// A song's rendered samples.
struct RenderOutput {
  std::optional<fs::path> output;
  // A queued render stays marked as failed until render_all records its outcome.
  Status status = Status::kFailed;
  std::string message;
  std::optional<SongLength> length;   // when the song was played for its render
  std::vector<std::string> warnings;  // what is not heard in it, or that it is silent
};

struct SongOutput {
  std::string label;
  std::string file;
  std::optional<uint16_t> number;
  std::optional<std::string> entry, driver;
  // Set even when the write failed, so that --json can say where the song would have gone.
  std::optional<fs::path> output;
  size_t bytes = 0;
  bool cut = false;
  // Failure is the starting point: code that gives up on a song may set just the message, and
  // success has to be stated.
  Status status = Status::kFailed;
  std::string message;
  std::vector<std::string> titles;     // for the console
  std::vector<TitleText> title_texts;  // exact, for --json
  std::vector<SampleOutput> samples;
  std::optional<RenderOutput> render;  // with --render, for a song written
  bool renders_only = false;           // with --renders-only: the song itself is not written
};

Json optional_text(const std::optional<std::string>& s) {
  return s ? Json(*s) : Json(nullptr);
}

Json song_json(const SongOutput& o, bool with_render) {
  Json j;
  j["file"] = o.file;
  j["number"] = o.number ? Json(*o.number) : Json(nullptr);
  j["entry"] = optional_text(o.entry);
  j["driver"] = optional_text(o.driver);
  j["output"] = o.output ? Json(o.output->string()) : Json(nullptr);
  // The size is given only for a song written, so a null here is not confused with a file of 0
  // bytes.
  j["bytes"] = o.status == Status::kWritten ? Json(o.bytes) : Json(nullptr);
  j["cut"] = o.cut;
  j["status"] = status_name(o.status);
  j["message"] = o.message.empty() ? Json(nullptr) : Json(o.message);
  j["titles"] = title_lines_json(o.title_texts);
  j["title_texts"] = title_texts_json(o.title_texts);
  Json samples = Json::array();
  for (const SampleOutput& x : o.samples)
    samples.push_back({{"kind", x.kind},
                       {"name", x.name},
                       {"output", x.output ? Json(x.output->string()) : Json(nullptr)},
                       {"bytes", x.status == Status::kWritten ? Json(x.bytes) : Json(nullptr)},
                       {"status", status_name(x.status)},
                       {"message", x.message.empty() ? Json(nullptr) : Json(x.message)}});
  j["samples"] = std::move(samples);
  // The "render" key is there only when renders were asked for; it is then null for an entry that
  // never reached queue_render, such as a song that failed to play.
  if (with_render) {
    if (const std::optional<RenderOutput>& r = o.render)
      j["render"] = {{"output", r->output ? Json(r->output->string()) : Json(nullptr)},
                     {"status", status_name(r->status)},
                     {"message", r->message.empty() ? Json(nullptr) : Json(r->message)},
                     {"length", r->length ? length_json(*r->length) : Json(nullptr)},
                     {"warnings", r->warnings}};
    else
      j["render"] = nullptr;
  }
  return j;
}

std::string song_text(const SongOutput& o, const fs::path& shown) {
  // Such a song is marked as skipped only because its own data is not written, so the general
  // "skipped" line would mislead. A queued render says nothing yet, as render_text reports it when
  // it is done.
  if (o.renders_only)
    return o.render && o.render->status == Status::kSkipped
               ? o.label + ": not rendered: " + o.render->message + "\n"
               : "";
  if (o.status == Status::kSkipped) return o.label + ": skipped: " + o.message + "\n";
  if (o.status == Status::kFailed) return o.label + ": failed: " + o.message + "\n";
  std::string out = o.label + ": " + o.driver.value_or("") + " -> " + shown.string() + " (" +
                    std::to_string(o.bytes) + " bytes" +
                    (o.cut ? ", cut at the driver's buffer" : "") + ")\n";
  for (const std::string& t : o.titles) out += "    " + t + "\n";
  for (const SampleOutput& x : o.samples) {
    out += "    " + x.kind + " " + x.name + ": ";
    if (x.status == Status::kWritten)
      out += "-> " + x.output->string() + " (" + std::to_string(x.bytes) + " bytes)\n";
    else
      out += x.message + "\n";
  }
  if (o.render && o.render->status == Status::kSkipped)
    out += "    not rendered: " + o.render->message + "\n";
  return out;
}

// Needs o.render to be set; render_all calls it only for songs that were queued.
std::string render_text(const SongOutput& o) {
  if (o.render->status != Status::kWritten)
    return o.label + ": render failed: " + o.render->message + "\n";
  std::string out = o.label + ": rendered -> " + o.render->output->string() + "\n";
  for (const std::string& w : o.render->warnings) out += "    warning: " + w + "\n";
  return out;
}

// One run of the command: where it writes, what it must not replace, what it did.
class Ripper {
 public:
  // With --render: the machine each song is rendered from, and the render's output.
  struct Render {
    // Held by reference, so the saved machine must outlive the Ripper.
    Machine& base;
    RenderChoice choice;
  };

  Ripper(const RipSettings& settings, const fs::path& shown_dir, const fs::path& target,
         InputFiles inputs, std::optional<Render> render, std::ostream& out, std::ostream& err)
      : settings_(settings),
        shown_dir_(shown_dir),
        target_(target),
        inputs_(std::move(inputs)),
        render_(std::move(render)),
        out_(out),
        err_(err) {}

  void file(const RipRequest& req) {
    if (std::error_code ec; req.from_directory && fs::is_directory(req.file, ec)) {
      // A directory inside one named without -r: said, not walked.
      SongOutput sub;
      sub.label = sub.file = req.file.string();
      sub.status = Status::kSkipped;
      sub.message = "a directory (-r rips what it holds)";
      return report(sub);
    }
    SurveyOptions options;
    options.numbers = req.numbers;
    const FileSurvey f = survey_file(req.file, options);
    // What the player read for it is never replaced, whatever --force says.
    for (const fs::path& p : f.opened) inputs_.add(p);
    // One entry that stands for the whole file when none of its songs can be dealt with.
    SongOutput whole;
    whole.label = whole.file = f.path.string();
    if (!f.error.empty()) {
      whole.message = f.error;
      return report(whole);
    }
    if (f.row == 0) {
      whole.message =
          f.probe_message.empty() ? "not a music file the player knows" : f.probe_message;
      // A stray file met while expanding a directory does not make the command fail, but the same
      // file named by the user does.
      whole.status = req.from_directory ? Status::kSkipped : Status::kFailed;
      return report(whole);
    }
    // Songs that are no music (effects, an archive's data part, entries of no known
    // kind) are passed over when they were not asked for by number.
    const bool may_skip = req.numbers.empty() && (req.from_directory || f.archive);
    for (const SongSurvey& s : f.songs) song(f, s, may_skip);
    if (f.records_past_end != 0) {
      // An extra entry beside the songs that were found, which are still ripped. It counts as
      // skipped and so leaves the exit code alone.
      SongOutput damaged;
      damaged.label = damaged.file = f.path.string();
      damaged.status = Status::kSkipped;
      damaged.message =
          "damaged directory: " + std::to_string(f.records_past_end) + " records past the end";
      report(damaged);
    }
  }

  // To be called after render_all, since a render still waiting in the queue would be counted as
  // failed.
  int finish() {
    if (settings_.json) {
      Json j;
      Json songs = Json::array();
      for (const SongOutput& o : done_) songs.push_back(song_json(o, settings_.render));
      j["songs"] = std::move(songs);
      j["summary"] = {{"directory", shown_dir_.string()},
                      {"written", count(Status::kWritten)},
                      {"skipped", count(Status::kSkipped) - renders_only()},
                      {"failed", count(Status::kFailed)}};
      if (settings_.render) {
        j["summary"]["rendered"] = renders(Status::kWritten);
        j["summary"]["not_rendered"] = renders(Status::kSkipped);
        j["summary"]["renders_failed"] = renders(Status::kFailed);
      }
      // Paths can hold bytes that are not UTF-8; the replace handler puts a substitute character
      // there, where the library's default would throw and lose the whole report.
      out_ << j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
    } else {
      const size_t written = count(Status::kWritten), failed = count(Status::kFailed),
                   skipped = count(Status::kSkipped) - renders_only();
      if (settings_.renders_only) {
        const size_t rendered = renders(Status::kWritten);
        out_ << "rendered " << rendered << (rendered == 1 ? " song" : " songs") << " into "
             << shown_dir_.string();
      } else {
        out_ << "ripped " << written << (written == 1 ? " song" : " songs") << " into "
             << shown_dir_.string();
      }
      if (failed != 0) out_ << ", " << failed << " failed";
      if (skipped != 0) out_ << ", " << skipped << " skipped";
      if (settings_.renders_only) {
        if (renders(Status::kSkipped) != 0)
          out_ << ", " << renders(Status::kSkipped) << " not rendered";
        if (renders(Status::kFailed) != 0)
          out_ << ", " << renders(Status::kFailed) << " renders failed";
      } else if (settings_.render) {
        out_ << ", rendered " << renders(Status::kWritten);
        if (renders(Status::kSkipped) != 0)
          out_ << ", " << renders(Status::kSkipped) << " not rendered";
        if (renders(Status::kFailed) != 0)
          out_ << ", " << renders(Status::kFailed) << " renders failed";
      }
      out_ << "\n";
      // Failures are listed again at the end, as their own lines may have scrolled far away among
      // the songs.
      if (failed != 0 || renders(Status::kFailed) != 0) {
        out_ << "failed:\n";
        for (const SongOutput& o : done_) {
          if (o.status == Status::kFailed) out_ << "  " << o.label << ": " << o.message << "\n";
          if (o.render && o.render->status == Status::kFailed)
            out_ << "  " << o.label << ": render: " << o.render->message << "\n";
        }
      }
    }
    // Skipped songs and songs not rendered do not count against the exit code; one failed song or
    // render makes it 1.
    return count(Status::kFailed) == 0 && renders(Status::kFailed) == 0 ? 0 : 1;
  }

  // Renders every song queued, through the base machine's genuine driver, in parallel.
  void render_all() {
    if (!render_) return;
    // Shared by all the results, so the note on the missing ROM appears once per run however many
    // songs keyed the rhythm unit.
    bool rhythm_said = false;
    render_songs(render_->base, renders_, render_->choice,
                 settings_.force ? Replace::kExisting : Replace::kNever, inputs_,
                 [&](size_t i, const SongRenderResult& r) {
                   // The index i counts queued renders, and render_songs_ turns it into a place in
                   // done_. Nothing is added to done_ during this call, so the reference stays
                   // good. No lock is taken here, so results must be delivered one at a time.
                   SongOutput& o = done_[render_songs_[i]];
                   const bool ok =
                       r.write ? written(*r.write, renders_[i].output.filename(), o.render->message)
                               : (o.render->message = r.message, false);
                   o.render->status = ok ? Status::kWritten : Status::kFailed;
                   o.render->length = r.length;
                   // Warnings describe the audio that was made, so they are kept only when its
                   // file is in place.
                   if (ok) o.render->warnings = r.warnings;
                   if (!settings_.json) out_ << render_text(o) << std::flush;
                   if (r.rhythm_without_rom && !rhythm_said) err_ << kNoRhythmRom << std::flush;
                   rhythm_said = rhythm_said || r.rhythm_without_rom;
                 });
  }

 private:
  size_t count(Status s) const {
    return static_cast<size_t>(std::count_if(done_.begin(), done_.end(),
                                             [&](const SongOutput& o) { return o.status == s; }));
  }
  size_t renders_only() const {
    return static_cast<size_t>(std::count_if(done_.begin(), done_.end(),
                                             [](const SongOutput& o) { return o.renders_only; }));
  }
  size_t renders(Status s) const {
    return static_cast<size_t>(std::count_if(done_.begin(), done_.end(), [&](const SongOutput& o) {
      return o.render && o.render->status == s;
    }));
  }

  // Names the rendered samples of a song written as `name` and queues the render; a song
  // that no genuine driver resident plays, or sample data, is not rendered.
  void queue_render(const FileSurvey& f, const SongSurvey& s, const fs::path& name, SongOutput& o) {
    const SongNeeds needs = song_needs(s);
    if (!needs.setup || needs.setup->holder == "pps") {
      o.render =
          RenderOutput{.status = Status::kSkipped, .message = "sample data: no song to render"};
      return;
    }
    // Checked against the driver this song needs: the check made at the start of the command asks
    // only for some genuine driver.
    if (!genuine_driver(render_->base, needs)) {
      o.render = RenderOutput{.status = Status::kSkipped, .message = no_genuine_driver(needs)};
      return;
    }
    const std::string extension(sound::format_info(render_->choice.format).extension);
    std::string audio = name.string() + extension;
    // The audio extension is added to the full name of the song's file. For SONG.M and an
    // extension of ".flac" that is "SONG.M.flac", and if that is taken, "SONG.M_2.flac".
    for (int k = 2; taken_.taken(audio); ++k)
      audio = name.string() + "_" + std::to_string(k) + extension;
    taken_.take(audio);
    const fs::path spelled = existing_spelling(audio);
    std::error_code ec;
    renders_.push_back(SongRender{.file = fs::absolute(f.path, ec),
                                  .player_name = f.name,
                                  .number = s.number,
                                  .needs = needs,
                                  .output = target_ / spelled});
    // The song is not in done_ yet, so the present size is the place it will get. This holds only
    // while the caller reports this same song next, with no other report in between.
    render_songs_.push_back(done_.size());
    // Messages show the directory as the user gave it, while the queued render writes under the
    // absolute target_.
    o.render = RenderOutput{.output = shown_dir_ / spelled};
  }

  // Each entry goes through here exactly once: the console hears of it at once, whereas with
  // --json nothing is printed until finish().
  void report(SongOutput o) {
    if (!settings_.json) out_ << song_text(o, o.output ? *o.output : fs::path()) << std::flush;
    done_.push_back(std::move(o));
  }

  // A file already in the directory under the name in other letter case is the one DOS
  // would find for it: the output takes its place (or is refused for it).
  fs::path existing_spelling(const fs::path& name) const {
    std::error_code ec;
    const std::string wanted = folded(name.string());
    // If the directory cannot be opened the loop has nothing to visit and the name is returned as
    // it came. With "song.m" on disk, a wanted "SONG.M" comes back as "song.m".
    for (const fs::directory_entry& e : fs::directory_iterator(target_, ec))
      if (folded(e.path().filename().string()) == wanted) return e.path().filename();
    return name;
  }

  // Writes one output; on failure the message, and a line on standard error when the
  // file system refused it (rather than a file in the way).
  bool write(const fs::path& name, std::span<const uint8_t> bytes, std::string& message) {
    const WriteResult w = write_output(
        target_ / name, bytes, settings_.force ? Replace::kExisting : Replace::kNever, inputs_);
    return written(w, name, message);
  }

  // Whether the output `name` was written; else what became of it, in `message`.
  bool written(const WriteResult& w, const fs::path& name, std::string& message) {
    const std::string shown = (shown_dir_ / name).string();
    switch (w.outcome) {
      case WriteResult::kWritten:
        return true;
      case WriteResult::kExists:
        message = shown + " already exists (--force replaces it)";
        break;
      case WriteResult::kInput:
        message = shown + " is a file this rip reads: it is never replaced";
        break;
      case WriteResult::kDirectory:
        message = shown + " is a directory";
        break;
      case WriteResult::kTerminal:
        message = shown + " is a terminal";
        break;
      case WriteResult::kFailed:
        message = "cannot write " + shown + ": " + write_error_text(w.error);
        err_ << "tavikbox: " << message << "\n" << std::flush;
        break;
    }
    return false;
  }

  void song(const FileSurvey& f, const SongSurvey& s, bool may_skip) {
    SongOutput o;
    o.label = song_label(f, s);
    o.file = f.path.string();
    // The number 0 stands for a song without one and is reported as null.
    if (s.number != 0) o.number = s.number;
    if (s.entry) o.entry = readable_line(*s.entry);
    if (!s.driver.empty()) o.driver = readable_line(s.driver);
    if (!s.played) {
      o.message = s.message.empty() ? s.probe_message : s.message;
      // The song's own run is judged when it left a code; a negative code means there is none, and
      // the probe's code and ending are used instead.
      const bool run = s.code >= 0;
      const bool skip = not_a_song(run ? s.code : s.probe_code, run ? s.ending : s.probe_ending);
      // Both conditions are needed: a real song that fails to play is still a failure, even in a
      // directory.
      o.status = may_skip && skip ? Status::kSkipped : Status::kFailed;
      return report(o);
    }
    // A song asked for by its number goes on to be written even when it has no data.
    if (s.no_data && may_skip) {
      o.status = Status::kSkipped;
      o.message = "the player sent " + readable_line(s.driver) + " no data";
      return report(o);
    }
    // The name is claimed even with --renders-only, because the render's name is built on it. The
    // claim comes first and the spelling on disk second; this is harmless, since claims ignore
    // letter case.
    const fs::path name = existing_spelling(rip_file_name(f, s, taken_));
    if (settings_.renders_only) {
      o.renders_only = true;
      o.status = Status::kSkipped;
      o.message = "not written: renders only";
      queue_render(f, s, name, o);
      return report(o);
    }
    o.output = shown_dir_ / name;
    // A song that could not be written ends here with the default status of failure: its samples
    // are not written and no render is queued.
    if (!write(name, s.bytes, o.message)) return report(o);
    o.status = Status::kWritten;
    o.bytes = s.bytes.size();
    o.cut = s.cut;
    o.titles = s.titles;
    o.title_texts = s.title_texts;
    for (const SampleFile& x : s.samples) o.samples.push_back(sample(x));
    if (render_) queue_render(f, s, name, o);
    report(o);
  }

  // A sample or tone file beside the ripped song, under the name the song asks for it by.
  SampleOutput sample(const SampleFile& x) {
    SampleOutput o{.kind = x.kind, .name = x.name};
    if (!x.bytes) {
      o.message = "not found beside the song: not written";
      return o;
    }
    const std::string name = plain_file_name(x.name);
    if (name.empty()) {
      o.message = "its name is no plain file name: not written";
      return o;
    }
    if (auto it = samples_.find(folded(name)); it != samples_.end()) {
      // Several songs ask for one sample file: it is written once.
      if (it->second == *x.bytes) {
        o.output = shown_dir_ / name;
        o.message = "written with an earlier song";
        return o;
      }
      o.status = Status::kFailed;
      o.message = "another song's " + name + " has other bytes: not written";
      return o;
    }
    // Samples claim their names in taken_ as well, so this test must follow the lookup in
    // samples_. The other way round, a second song asking for DRUM.PCM would be told that a ripped
    // song has that name.
    if (taken_.taken(name)) {
      o.status = Status::kFailed;
      o.message = "a ripped song has this name: not written";
      return o;
    }
    taken_.take(name);
    samples_[folded(name)] = *x.bytes;
    const fs::path spelled = existing_spelling(name);
    o.output = shown_dir_ / spelled;
    if (!write(spelled, *x.bytes, o.message)) {
      o.status = Status::kFailed;
      return o;
    }
    o.status = Status::kWritten;
    o.bytes = x.bytes->size();
    return o;
  }

  const RipSettings& settings_;
  // shown_dir_ is as the user typed it, for messages; target_ is absolute, for writing, and keeps
  // its meaning when the current directory changes.
  fs::path shown_dir_, target_;
  // Grows with each survey, so a file read for an earlier request is protected from the outputs of
  // later ones.
  InputFiles inputs_;
  std::optional<Render> render_;
  std::ostream& out_;
  std::ostream& err_;
  TakenNames taken_;
  // The bytes are kept so that a second request for the same name can be told apart: equal bytes
  // are fine, different ones are a failure.
  std::map<std::string, std::vector<uint8_t>> samples_;  // written, by folded name
  std::vector<SongOutput> done_;
  std::vector<SongRender> renders_;   // with --render: the songs written, in order
  std::vector<size_t> render_songs_;  // each one's place in done_
};

}  // namespace

// "song.m" and "SONG.M" count as the same name, so the outputs stay distinct on a file system that
// ignores case too.
bool TakenNames::taken(const std::string& name) const {
  return std::find(folded_.begin(), folded_.end(), folded(name)) != folded_.end();
}

// Does not look for duplicates; callers test with taken() first.
void TakenNames::take(const std::string& name) {
  folded_.push_back(folded(name));
}

std::string parse_rip_args(const std::vector<std::string>& args, Expand how,
                           std::vector<RipRequest>& out) {
  for (const std::string& a : args) {
    // Digits alone are always a song number, so a file with such a name has to be given with a
    // directory, as in "./12". "A.M 3 5 B.M" asks for songs 3 and 5 of A.M and, with no numbers,
    // for all that the survey finds in B.M.
    if (all_digits(a)) {
      unsigned value = 0;
      const auto [end, ec] = std::from_chars(a.data(), a.data() + a.size(), value);
      // Two limits are at work: 70000 fits the unsigned value but not a song number, while a much
      // longer run of digits already fails in from_chars.
      if (ec != std::errc() || end != a.data() + a.size() || value > 0xFFFF)
        return "song number " + a + " is too large (at most 65535)";
      // A number applies to the request just before it, and must not be tied to whichever file a
      // directory happened to list last.
      if (out.empty() || out.back().from_directory)
        return "song number " + a + " must follow the file it is for";
      out.back().numbers.push_back(static_cast<uint16_t>(value));
      continue;
    }
    std::error_code ec;
    if (fs::is_directory(a, ec)) {
      for (const fs::path& p : expand_files({a}, how))
        out.push_back(RipRequest{.file = p, .from_directory = true});
      continue;
    }
    // A path that does not exist also comes here, since it is no directory; it is left to the
    // survey to report.
    out.push_back(RipRequest{.file = a});
  }
  return "";
}

// A plain file keeps its own name and an archive entry takes the entry's. With neither, the name
// is made from the file's stem, the song number and the survey's extension: song 3 of DATA.DAT,
// highest 12, extension ".m", gives "DATA_03.m". The name returned is already claimed in `taken`.
std::string rip_file_name(const FileSurvey& f, const SongSurvey& s, TakenNames& taken) {
  std::string name;
  if (!f.archive) {
    name = plain_file_name(f.path.filename().string());
  } else if (s.entry) {
    name = plain_file_name(readable_line(*s.entry));
  }
  const bool named = !name.empty();
  auto [stem, extension] = split_extension(name);
  if (!named) {
    stem = plain_file_name(f.path.stem().string());
    if (stem.empty()) stem = "song";
    extension = !s.extension.empty() ? s.extension : ".bin";
  }
  // Cutting here leaves room for what may follow: a number, a counter and the extension a render
  // adds.
  stem = cut_utf8(stem, kStemBytes);
  extension = cut_utf8(extension, 16);
  // Taking the larger of the two keeps the width right when the file's range does not reach the
  // song's own number.
  const std::string number = padded_number(s.number, std::max(s.number, f.range.high));
  if (!named && s.number != 0) stem += "_" + number;

  name = stem + extension;
  // The number is added only on a clash: songs 1 and 2 of GAME.M, highest 12, become "GAME.M" and
  // "GAME_02.M". If that is taken as well, the loop below goes on with "GAME_2.M".
  if (taken.taken(name) && named && s.number != 0) name = stem + "_" + number + extension;
  for (int k = 2; taken.taken(name); ++k) name = stem + "_" + std::to_string(k) + extension;
  taken.take(name);
  return name;
}

// Bad arguments return 2, and a refused option, a missing driver or an unusable directory returns
// 1, all before any file is surveyed. After that the exit code is the one finish() counts.
int rip_command(const std::vector<std::string>& args, const RipSettings& settings,
                std::ostream& out, std::ostream& err) {
  std::vector<RipRequest> requests;
  const Expand how = settings.recursive ? Expand::kRecursive : Expand::kOneLevel;
  if (std::string usage = parse_rip_args(args, how, requests); !usage.empty()) {
    err << "tavikbox: " << usage << "\n";
    return 2;
  }
  // Renders start from the saved machine with its genuine driver, looked at only.
  std::optional<SavedMachine> saved;
  RenderChoice choice;
  if (!settings.render && run_sound_work(err, [&] {
        refuse_unused_render_options(settings.render_options, "--render");
        if (settings.renders_only) throw RenderRefusal{"--renders-only is for --render only"};
      }))
    return 1;
  if (settings.render) {
    // The path is empty because each song gets its own output name later, so the format comes from
    // --format alone and is WAV without it.
    if (run_sound_work(err, [&] { choice = parse_render_options("", settings.render_options); }))
      return 1;
    saved.emplace(default_machine_path(), world_routine_kinds(), SavedMachine::Start::kReadOnly);
    // Checked before the output directory is made, so a refusal here leaves nothing behind on
    // disk.
    if (!genuine_resident(saved->machine())) {
      err << "tavikbox: " << kNeedsGenuineDriver << "\n";
      return 1;
    }
  }

  prepare_for_outputs();
  const fs::path dir = settings.out_dir.empty() ? fs::path(".") : fs::path(settings.out_dir);
  std::error_code ec;
  fs::create_directories(dir, ec);
  // What counts is that a directory is there in the end, so one that existed already is fine.
  if (!fs::is_directory(dir, ec)) {
    err << "tavikbox: cannot make the output directory " << dir.string()
        << (ec ? ": " + write_error_text(ec.value()) : std::string()) << "\n";
    return 1;
  }
  // The surveys change the current directory; the output stays where it was asked for.
  const fs::path target = fs::absolute(dir, ec);

  // The files named are inputs from the start; what the player opens for each of them
  // (companions, sample files) joins them as it is surveyed.
  InputFiles inputs;
  // All of them are added before the first write, so that the output of the first file cannot
  // replace the third before it is read. Ripping GAME.M into its own directory is refused for the
  // same reason, even with --force.
  for (const RipRequest& req : requests) inputs.add(req.file);
  // The saved machine's file and the ROM are read for the renders, so they too must not be
  // replaced by an output.
  if (saved) {
    inputs.add(saved->path());
    add_rom_input(choice.rom, inputs);
  }

  std::optional<Ripper::Render> render;
  if (saved) render.emplace(Ripper::Render{saved->machine(), choice});
  Ripper ripper(settings, dir, target, std::move(inputs), std::move(render), out, err);
  for (const RipRequest& req : requests) ripper.file(req);
  // Renders wait until every file is surveyed: by then the inputs hold all that the surveys
  // opened, and no render can take the place of one.
  ripper.render_all();
  return ripper.finish();
}

}  // namespace tavik
