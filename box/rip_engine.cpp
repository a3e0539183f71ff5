#include "box/rip_engine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <new>

#include "buffer/taviksp.h"
#include "machine/dos/host_files.h"
#include "machine/kernel/machine.h"
#include "machine/kernel/program.h"
#include "machine/text/cp932.h"
#include "machine/text/readable_text.h"
#include "player/core/messages.h"
#include "player/front/entry.h"
#include "player/handlers/chain.h"
#include "player/handlers/emi.h"
#include "player/handlers/pmd.h"
#include "residents/standin.h"
#include "world/world.h"

namespace tavik {

namespace {

namespace fs = std::filesystem;

// Which stand-in plays what the player hands to each driver, by the name the player shows
// (FMP3.COM stands for the FMP2.COM songs of its plain path too). The extensions are those
// that the driver's own song files carry where the handlers name one; the data the driver
// receives is what such a file holds.
constexpr DriverSetup kDriverSetups[] = {
    {.display = "PMD.COM", .standin = "pmd", .holder = "pmd", .extension = ".M", .with_pps = true},
    // Sample data goes to the PCM driver through PMD, which must be resident for it.
    {.display = kPpsDriverName,
     .standin = "pmd",
     .holder = "pps",
     .extension = ".PPS",
     .with_pps = true},
    {.display = "MMD.COM", .standin = "mmd", .holder = "mmd", .extension = ".MMD"},
    {.display = "MMDR.COM(v1.1)", .standin = "mmdr", .option = "version=1.1", .holder = "mmdr"},
    {.display = "MMDR.COM(v1.2)", .standin = "mmdr", .option = "version=1.2", .holder = "mmdr"},
    {.display = "FMP.COM(Standard)", .standin = "fmp", .holder = "fmp", .extension = ".OPI"},
    {.display = "FMP.COM(Extend)", .standin = "fmp", .holder = "fmp", .extension = ".OPI"},
    {.display = "FMP3.COM", .standin = "fmp3", .holder = "fmp3", .extension = ".MFM"},
    {.display = "FMX.COM", .standin = "fmx", .holder = "fmx", .extension = ".FMX"},
    {.display = "PLAY5.COM", .standin = "play5", .holder = "play5"},
    {.display = "MUSIC.COM(INT70H)",
     .standin = "music70",
     .holder = "music70",
     .extension = ".MDB"},
    {.display = "MUSIC.COM(INT60H)", .standin = "music60", .holder = "music60", .extension = ".WM"},
    {.display = "MUSIC.COM(INT68H)",
     .standin = "music68",
     .holder = "music68",
     .extension = ".MLO"},
    {.display = "BGMDRV.COM", .standin = "bgmdrv", .holder = "bgmdrv"},
    {.display = "MS.COM", .standin = "ms", .holder = "ms"},
    {.display = "NAX.COM", .standin = "nax", .holder = "nax"},
    {.display = "MINT.COM", .standin = "mint", .holder = "mint"},
    {.display = "HMM.COM", .standin = "hmm", .holder = "hmm", .extension = ".HMM"},
    {.display = "CMD.COM", .standin = "cmd", .holder = "cmd"},
    {.display = "EMI.COM", .standin = "emi", .holder = "emi"},
    // The player names NARU.COM for songs of either NARU.COM or SARI.COM.
    {.display = "NARU.COM", .standin = "naru", .holder = "naru"},
    {.display = "TRPSCHRN.COM", .standin = "trpschrn", .holder = "trpschrn", .extension = ".MDT"},
    {.display = "MDRV98.COM", .standin = "mdrv98", .holder = "mdrv98"},
    {.display = "FPLAY.COM", .standin = "fplay", .holder = "fplay"},
    {.display = "PLAY6.COM", .standin = "play6", .holder = "play6"},
    {.display = "MBMUS.COM", .standin = "mbmus", .holder = "mbmus", .extension = ".MSB"},
};

// The runs of one survey: every machine they make resolves names in the game file's
// directory, where DOS finds the file, its companions and its sample files as the player
// expects; and what the player opened across them (what a rip must never replace).
class SurveyRuns {
 public:
  explicit SurveyRuns(const fs::path& dir) : files_(real_host_files(), dir.string()) {}

  // A scratch machine with nothing resident.
  std::unique_ptr<Machine> machine() {
    auto m = std::make_unique<Machine>(world_routine_kinds());
    m->dos.set_host_files(files_);
    return m;
  }

  // Runs the player on `m` for song `number` of `name` (0: none given).
  PlayerRun player(Machine& m, const std::string& name, uint16_t number) {
    std::vector<std::string> args{"TAVIK", name};
    if (number != 0) args.push_back(std::to_string(number));
    PlayerRun r;
    r.code = run_tavik(m, std::move(args), r.report, nullptr);
    opened_.insert(opened_.end(), r.report.opened.begin(), r.report.opened.end());
    return r;
  }

  // The files opened, each once, in order of their paths.
  std::vector<fs::path> opened() const {
    std::vector<std::string> paths = opened_;
    std::sort(paths.begin(), paths.end());
    paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
    return {paths.begin(), paths.end()};
  }

 private:
  HostFilesInDirectory files_;
  std::vector<std::string> opened_;
};

std::optional<std::vector<uint8_t>> file_bytes(Machine& m, std::string_view name_cp932) {
  if (!plain_dos_name(name_cp932)) return std::nullopt;
  const std::optional<std::string> path = m.dos.host_path(name_cp932);
  if (!path) return std::nullopt;
  std::ifstream in(*path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

bool plain_dos_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of("\\/:") == std::string_view::npos;
}

std::vector<SampleNamed> pmd_samples_named(Machine& m) {
  struct Ask {
    const char* kind;
    uint8_t al;
  };
  constexpr Ask kAsks[] = {{"PPS", kPmdPpsFile}, {"PPZ", kPmdPpzFile}, {"PCM", kPmdPcmFile}};
  std::vector<SampleNamed> out;
  for (const Ask& a : kAsks) {
    Regs r;
    r.ax = static_cast<uint16_t>(kPmdMemo << 8 | a.al);
    m.interrupt(kPmdInt, r);
    if (r.ds == 0 && r.dx == 0) continue;
    std::string name = m.mem.read_cstring(FarPtr(r.ds, r.dx), 64);
    if (name.empty()) continue;
    // The player loads its own drum samples for this one name.
    std::string lookup =
        a.al == kPmdPpsFile && name == kDrumSetRequest ? std::string(kDrumSetFile) : name;
    out.push_back({.kind = a.kind, .name = std::move(name), .lookup = std::move(lookup)});
  }
  return out;
}

namespace {

// The sample files a PMD song in the stand-in's buffer asks for, as the driver tells them.
// The run was made in the song's directory: `pps_found` says whether the player found the
// PPS file there, and the PCM driver then holds its samples.
std::vector<SampleFile> samples_asked(Machine& m, bool pps_found) {
  std::vector<SampleFile> out;
  for (const SampleNamed& n : pmd_samples_named(m)) {
    SampleFile s{.kind = n.kind,
                 .name = readable_line(n.name),
                 .name_cp932 = n.name,
                 .lookup_cp932 = n.lookup};
    if (s.kind == "PPS") {
      s.beside = pps_found;
      auto pps = m.residents.find("pps");
      if (pps_found && pps != m.residents.end()) s.bytes = pps->second.song;
    } else {
      s.bytes = file_bytes(m, n.name);
      s.beside = s.bytes.has_value();
    }
    out.push_back(std::move(s));
  }
  return out;
}

// EMI's tone files, each as the driver holds it: the file's bytes up to its area, from
// the tone areas it received.
std::vector<SampleFile> tones_asked(Machine& m) {
  std::vector<SampleFile> out;
  const std::vector<uint8_t>* tones = nullptr;
  if (auto emi = m.residents.find("emi"); emi != m.residents.end())
    if (auto t = emi->second.extras.find("tones"); t != emi->second.extras.end())
      tones = &t->second;
  for (const EmiToneFile& tone : kEmiToneFiles) {
    SampleFile s{
        .kind = "tone", .name = tone.name, .name_cp932 = tone.name, .lookup_cp932 = tone.name};
    const std::optional<std::vector<uint8_t>> file = file_bytes(m, tone.name);
    s.beside = file.has_value();
    if (file && tones != nullptr && tone.offset < tones->size()) {
      const size_t n = std::min<size_t>({file->size(), tone.area, tones->size() - tone.offset});
      s.bytes.emplace(tones->begin() + tone.offset, tones->begin() + tone.offset + n);
    }
    out.push_back(std::move(s));
  }
  return out;
}

// The label a title line is listed under: its own, "memo" for the unnamed memo lines,
// "comment" for a comment's lines.
std::string_view label_name(const PlayerReport::Title& t) {
  return t.line ? kTitleLabels[*t.line].name : "comment";
}

void play_song(SurveyRuns& runs, SongSurvey& s, const std::string& name, const DriverSetup& setup) {
  s.holder = std::string(setup.holder);
  s.extension = std::string(setup.extension);
  bool with_taviksp = false;
  bool with_pps = setup.with_pps;
  bool pps_missing = false;
  // At most three runs: as the driver asks; with taviksp when the song needs its buffer;
  // without the PCM driver when a sample file the song asks for is not there, so that
  // the song itself still plays (as it does for a user without PDR / PPSDRV).
  for (int attempt = 0; attempt < 3; ++attempt) {
    const std::unique_ptr<Machine> machine = runs.machine();
    Machine& m = *machine;
    s.standins.clear();
    auto load = [&](std::string_view standin, std::string_view option) {
      const StandinDef* def = find_standin(standin);
      if (def == nullptr) return std::string("no stand-in ") + std::string(standin);
      std::string error = load_standin(m, *def, load_options(option));
      if (error.empty()) s.standins.emplace_back(standin);
      return error;
    };
    std::string error = load(setup.standin, setup.option);
    if (error.empty() && with_pps) error = load("pps", "");
    if (error.empty() && with_taviksp) {
      // Its largest buffer, so that any song that fits the service at all fits it.
      const uint32_t bytes = uint32_t{kTavikspMaxParagraphs} * 16;
      const int code =
          run_program(m, "TAVIKSP", {"TAVIKSP", std::to_string(bytes)}, taviksp_main, nullptr);
      if (code != 0)
        error = "taviksp did not install (exit code " + std::to_string(code) + ")";
      else
        s.standins.emplace_back("taviksp");
    }
    if (!error.empty()) {
      s.message = error;
      return;
    }

    const PlayerRun run = runs.player(m, name, s.number);
    const PlayerReport::Said* last = run.report.last_message();
    if (run.code == 3 && !with_taviksp) {
      with_taviksp = true;
      continue;
    }
    if (run.code == 6 && with_pps && setup.holder != "pps" && last != nullptr &&
        last->kind == Msg::kSampleNotFound) {
      with_pps = false;
      pps_missing = true;
      continue;
    }

    s.code = run.code;
    if (run.code != 0) {
      s.ending = ending_of(run.report);
      s.message = outcome_text(run.code, run.report);
      if (s.holder == "emi") s.samples = tones_asked(m);
      return;
    }
    auto it = m.residents.find(s.holder);
    if (it == m.residents.end() || (it->second.song.empty() && !it->second.file)) {
      s.message = std::string(setup.display) + " received no song";
      // With FPLAY.COM resident, a first argument without "." whose value is 0..255 is
      // one of the driver's own song numbers, not a file.
      if (run.report.said(Msg::kFplayNumber))
        s.message +=
            ": with FPLAY.COM resident the player takes a name without \".\" for a "
            "song number of the driver; give the file a name with an extension";
      return;
    }
    s.played = true;
    s.bytes = it->second.song;
    s.cut = it->second.cut;
    s.no_data = !run.report.transfers.empty() && run.report.transfers.front().bytes == 0;
    s.titles = title_lines(run.report);
    s.title_texts = title_texts(run.report);
    if (s.holder == "pmd") s.samples = samples_asked(m, !pps_missing);
    if (s.holder == "emi") s.samples = tones_asked(m);
    return;
  }
}

void survey_song(SurveyRuns& runs, SongSurvey& s, const std::string& name, bool play,
                 const PlayerRun& probe) {
  s.rows = probe.report.rows;
  s.entry = probe.report.entry;
  s.driver = probe.report.driver;
  s.probe_code = probe.code;
  s.probe_ending = ending_of(probe.report);
  s.probe_message = outcome_text(probe.code, probe.report);
  if (!play) return;
  if (s.driver.empty()) {
    s.code = probe.code;
    s.ending = s.probe_ending;
    s.message = s.probe_message;
    return;
  }
  const DriverSetup* setup = driver_setup(s.driver);
  if (setup == nullptr) {
    s.message = "no stand-in plays " + readable_line(s.driver);
    return;
  }
  play_song(runs, s, name, *setup);
}

}  // namespace

std::vector<TitleText> title_texts(const PlayerReport& report) {
  std::vector<TitleText> texts;
  for (const PlayerReport::Title& t : report.titles) {
    if (t.text.empty()) continue;
    texts.push_back({.label = std::string(label_name(t)),
                     .shown_label = std::string(t.line ? kTitleLabels[*t.line].shown : ""),
                     .text = readable_text(t.text)});
  }
  return texts;
}

const DriverSetup* driver_setup(std::string_view display) {
  for (const DriverSetup& d : kDriverSetups)
    if (d.display == display) return &d;
  return nullptr;
}

namespace {

// What each message that ends a run means, in English; {0} and {1} stand for its
// arguments.
struct Outcome {
  Msg kind;
  std::string_view text;
};
constexpr Outcome kOutcomes[] = {
    {Msg::kNotSupported, "not a music file the player knows"},
    {Msg::kFileNotFound, "the player finds no file {0}"},
    {Msg::kDriverMissing, "{0} is not resident"},
    {Msg::kNewerDriver, "the song needs a newer {0}"},
    {Msg::kSongRange, "an archive of songs {0} to {1}: give a song number"},
    {Msg::kNoMemory, "the player has no memory for its work area"},
    {Msg::kNeedBuffer, "the song needs taviksp resident"},
    {Msg::kBufferTooSmall, "the song needs a taviksp buffer of {0} bytes"},
    {Msg::kEffectData, "sound effects of {1}, not a song"},
    {Msg::kCallAllbgmHed, "the data part of an archive: give its index allbgm.hed"},
    {Msg::kNoAllbgmDat, "the archive's data file allbgm.dat is missing"},
    {Msg::kNaxBufferOption, "the song does not play with the buffer option of NAX/MINT"},
    {Msg::kUnsupportedLz, "packed in a form the player does not unpack"},
    {Msg::kCallDiskCat, "the data part of an archive: give its index disk_*.cat"},
    {Msg::kNoDiskLib, "the archive's data file disk_*.lib is missing"},
    {Msg::kCallIdf, "the data part of an archive: give its index *.idf"},
    {Msg::kNoFsp, "the index's data file of the same name (*.fsp) is missing"},
    {Msg::kPpsNotWorking, "the PCM sample driver (PDR / PPSDRV) does not work"},
    {Msg::kSampleNotFound, "the sample file {0} the song asks for is missing"},
    {Msg::kToneNotFound, "the tone file {0} is missing"},
};

std::string with_arguments(std::string_view text, const std::vector<std::string>& args) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '{' && i + 2 < text.size() && text[i + 2] == '}') {
      const auto k = static_cast<size_t>(text[i + 1] - '0');
      if (k < args.size()) out += readable_line(args[k]);
      i += 2;
      continue;
    }
    out.push_back(text[i]);
  }
  return out;
}

}  // namespace

std::optional<Msg> ending_of(const PlayerReport& report) {
  const PlayerReport::Said* last = report.last_message();
  return last == nullptr ? std::nullopt : std::optional<Msg>(last->kind);
}

std::string outcome_text(int code, const PlayerReport& report) {
  if (const PlayerReport::Said* last = report.last_message())
    for (const Outcome& o : kOutcomes)
      if (o.kind == last->kind) return with_arguments(o.text, last->args);
  if (code == kExitUnknownEntry) return "an archive entry of no kind the player knows";
  if (code != 0) return "the player ended with exit code " + std::to_string(code);
  return "";
}

std::string_view chain_row_format(int row) {
  for (const ChainRow& r : handler_chain())
    if (r.number == row) return r.format;
  return "";
}

std::string_view chain_row_driver(int row) {
  for (const ChainRow& r : handler_chain())
    if (r.number == row) return r.driver;
  return "";
}

namespace {

// Whether song n's directory record lies within a file of `size` bytes (true for rows
// whose archive keeps no counted fixed-size records).
bool record_within(int row, uint16_t n, uint64_t size) {
  for (const ChainRow& r : handler_chain())
    if (r.number == row && r.directory) return r.directory->holds(n, size);
  return true;
}

std::string open_error_text(int error) {
  switch (error) {
    case ENOENT:
      return "no such file";
    case EACCES:
    case EPERM:
      return "cannot open (permission denied)";
    case EMFILE:
    case ENFILE:
      return "cannot open (too many open files)";
    case ENOMEM:
      return "cannot open (out of memory)";
    default:
      return std::string("cannot open (") + std::strerror(error) + ")";
  }
}

void survey_in_directory(SurveyRuns& runs, FileSurvey& f, const SurveyOptions& options) {
  const PlayerRun probe = runs.player(*runs.machine(), f.name, 0);
  f.row = probe.report.rows.empty() ? 0 : probe.report.rows.front();
  f.probe_code = probe.code;
  f.probe_message = outcome_text(probe.code, probe.report);
  if (probe.report.song_range) {
    f.archive = true;
    f.range = *probe.report.song_range;
  }
  if (!f.archive) {
    SongSurvey& s = f.songs.emplace_back();
    survey_song(runs, s, f.name, options.play, probe);
    return;
  }
  std::vector<uint16_t> numbers = options.numbers;
  if (numbers.empty()) {
    for (uint32_t n = f.range.low; n <= f.range.high; ++n) {
      if (!record_within(f.row, static_cast<uint16_t>(n), f.size)) {
        f.records_past_end = f.range.high - n + 1;  // records follow each other
        break;
      }
      numbers.push_back(static_cast<uint16_t>(n));
    }
  }
  for (uint16_t n : numbers) {
    SongSurvey& s = f.songs.emplace_back();
    s.number = n;
    if (n >= f.range.low && n <= f.range.high && !record_within(f.row, n, f.size)) {
      s.message = "its directory record lies past the end of the file";
      continue;
    }
    try {
      const PlayerRun run = runs.player(*runs.machine(), f.name, n);
      survey_song(runs, s, f.name, options.play, run);
    } catch (const std::exception& e) {
      s.message = std::string("the run failed: ") + e.what();
    }
  }
}

}  // namespace

FileSurvey survey_file(const fs::path& path, const SurveyOptions& options) {
  FileSurvey f;
  f.path = path;
  std::error_code ec;
  const fs::path file = fs::absolute(path, ec);
  struct stat st {};
  if (ec || ::stat(file.c_str(), &st) != 0) {
    f.error = open_error_text(ec ? ec.value() : errno);
    return f;
  }
  if (S_ISDIR(st.st_mode)) {
    f.error = "a directory (-r lists what it holds)";
    return f;
  }
  if (!S_ISREG(st.st_mode)) {
    f.error = "not a regular file";
    return f;
  }
  // The player opens it again by name; a file that cannot be opened now is told as such,
  // not as absent or as no music.
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    f.error = open_error_text(errno);
    return f;
  }
  ::close(fd);
  f.size = static_cast<uint64_t>(st.st_size);
  const std::optional<std::string> name = utf8_to_cp932(file.filename().string());
  if (!name || name->empty()) {
    f.error = "its name has no Shift-JIS form, so the player cannot be given it";
    return f;
  }
  f.name = *name;
  {
    // As the host names it, the directory a user who went there would be in.
    const fs::path dir = fs::canonical(file.parent_path(), ec);
    if (ec) {
      f.error = "cannot enter its directory";
      return f;
    }
    SurveyRuns runs(dir);
    try {
      survey_in_directory(runs, f, options);
    } catch (const std::bad_alloc&) {
      throw;
    } catch (const std::exception& e) {
      f.error = std::string("the run failed: ") + e.what();
    }
    f.opened = runs.opened();
    if (!f.error.empty()) return f;
  }
  // The player looks for sample and tone files in the current directory, which is the
  // caller's, not necessarily the song's.
  bool any = false;
  for (const SongSurvey& s : f.songs) any = any || !s.samples.empty();
  if (any) {
    Machine m(world_routine_kinds());
    for (SongSurvey& s : f.songs)
      for (SampleFile& x : s.samples)
        x.here = plain_dos_name(x.lookup_cp932) && m.dos.host_path(x.lookup_cp932).has_value();
  }
  return f;
}

std::map<std::string, std::string> load_options(std::string_view option) {
  std::map<std::string, std::string> options;
  if (option.empty()) return options;
  const size_t eq = option.find('=');
  options[std::string(option.substr(0, eq))] =
      eq == std::string_view::npos ? "" : std::string(option.substr(eq + 1));
  return options;
}

bool not_a_song(int code, std::optional<Msg> ending) {
  if (code == kExitUnknownEntry) return true;
  if (!ending) return false;
  switch (*ending) {
    case Msg::kNotSupported:
    case Msg::kUnsupportedLz:
    case Msg::kCallAllbgmHed:
    case Msg::kCallDiskCat:
    case Msg::kCallIdf:
    case Msg::kEffectData:
      return true;
    default:
      return false;
  }
}

std::vector<std::string> title_lines(const PlayerReport& report) {
  std::vector<std::string> lines;
  for (const PlayerReport::Title& t : report.titles) {
    std::string text = readable_line(t.text);
    if (text.empty()) continue;
    lines.push_back(std::string(t.line ? kTitleLabels[*t.line].shown : "") + text);
  }
  return lines;
}

}  // namespace tavik
