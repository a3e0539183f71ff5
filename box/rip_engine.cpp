#include "box/rip_engine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <exception>
#include <fstream>
#include <iterator>
#include <map>
#include <new>

#include "buffer/taviksp.h"
#include "hosts/world.h"
#include "machine/cp932.h"
#include "machine/host_files.h"
#include "machine/machine.h"
#include "machine/program.h"
#include "machine/readable_text.h"
#include "player/core/messages.h"
#include "player/core/player_state.h"
#include "player/front/entry.h"
#include "player/handlers/chain.h"
#include "player/handlers/cmd.h"
#include "player/handlers/common_steps.h"
#include "player/handlers/emi.h"
#include "player/handlers/fmx.h"
#include "player/handlers/music.h"
#include "player/handlers/play5.h"
#include "residents/standin.h"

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
    {.display = "PDR.COM / PPSDRV.COM",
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

constexpr std::string_view kPpsDriverText = "PDR.COM / PPSDRV.COM";

// --- reading what a run printed ---------------------------------------------------------

std::string without_colours(std::string_view line) {
  std::string out;
  out.reserve(line.size());
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\x1b' && i + 1 < line.size() && line[i + 1] == '[') {
      size_t j = i + 2;
      while (j < line.size() && ((line[j] >= '0' && line[j] <= '9') || line[j] == ';')) ++j;
      if (j < line.size() && line[j] == 'm') {
        i = j;
        continue;
      }
    }
    out.push_back(line[i]);
  }
  return out;
}

// The middle of `line` when it begins with `head` and ends with `tail`.
std::optional<std::string_view> between(std::string_view line, std::string_view head,
                                        std::string_view tail) {
  if (line.size() < head.size() + tail.size()) return std::nullopt;
  if (!line.starts_with(head) || !line.ends_with(tail)) return std::nullopt;
  return line.substr(head.size(), line.size() - head.size() - tail.size());
}

std::optional<uint16_t> number_in(std::string_view text) {
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value > 0xFFFF) return std::nullopt;
  return static_cast<uint16_t>(value);
}

bool sample_missing(std::string_view console) {
  for (const std::string& line : message_lines(console))
    if (between(line, sjis(u8"要求された "), sjis(u8" が見つかりません"))) return true;
  return false;
}

// --- the scratch runs -------------------------------------------------------------------

// For the length of a survey the process works in the game file's directory: DOS finds
// the file, its companions and its sample files there, as the player expects.
class InDirectory {
 public:
  explicit InDirectory(const fs::path& dir) {
    std::error_code ec;
    previous_ = fs::current_path(ec);
    if (ec) return;
    fs::current_path(dir, ec);
    entered_ = !ec;
  }
  ~InDirectory() {
    std::error_code ec;
    if (entered_) fs::current_path(previous_, ec);
  }
  InDirectory(const InDirectory&) = delete;
  InDirectory& operator=(const InDirectory&) = delete;
  bool entered() const { return entered_; }

 private:
  fs::path previous_;
  bool entered_ = false;
};

// The host files the runs of one survey opened (what a rip must never replace). Runs are
// one at a time; the survey in progress is the one noted here.
class OpenedFiles final : public HostFiles {
 public:
  std::optional<HostEntry> stat(const std::string& path) override { return real().stat(path); }
  std::optional<std::vector<std::string>> list(const std::string& dir) override {
    return real().list(dir);
  }
  std::unique_ptr<HostFile> open(const std::string& path, DosError* error) override {
    std::unique_ptr<HostFile> f = real().open(path, error);
    if (f) paths.push_back(path);
    return f;
  }
  std::optional<std::string> current_directory() override { return real().current_directory(); }

  std::vector<std::string> paths;

 private:
  static HostFiles& real() { return real_host_files(); }
};
OpenedFiles* g_opened = nullptr;

// A scratch machine whose file opens the survey in progress notes.
void note_opens(Machine& m) {
  if (g_opened != nullptr) m.dos.set_host_files(*g_opened);
}

// What the player's state was when a watched run ended.
struct Watch {
  std::string argument;  // the lower-cased first argument
  std::vector<int> rows;
  std::string file_name, entry_name, selected_name;
};
Watch* g_watch = nullptr;  // the run being watched; runs are one at a time

void note_state(const Player& p) {
  if (g_watch == nullptr) return;
  g_watch->rows = p.rows_taken;
  g_watch->file_name = p.st.file_name.text();
  g_watch->entry_name = p.st.entry_name.str();
  g_watch->selected_name = p.st.selected_name.str();
}

// The player's own entry, with the state noted when the run ends.
void watched_player_main(Program& program) {
  Player p(program);
  if (g_watch != nullptr) {
    std::string first = program.args.size() > 1 ? program.args[1] : std::string();
    lower_case_in_place(first);
    g_watch->argument = first;
  }
  try {
    run_player(p);
  } catch (const ProgramExit&) {
    note_state(p);
    throw;
  }
}

std::vector<std::string> player_args(const std::string& name, uint16_t number) {
  std::vector<std::string> args{"TAVIK", name};
  if (number != 0) args.push_back(std::to_string(number));
  return args;
}

PlayerRun watched_run(const std::string& name, uint16_t number, Watch& watch) {
  Machine m(world_routine_kinds());
  note_opens(m);
  PlayerRun r;
  g_watch = &watch;
  try {
    r.code = run_program(m, "TAVIK", player_args(name, number), watched_player_main, &r.console);
  } catch (...) {
    g_watch = nullptr;
    throw;
  }
  g_watch = nullptr;
  return r;
}

constexpr std::string_view kBlankName = "         : ";

// The archive entry a watched run ended on: the name a handler put in entry_name, or in
// place of the file name, or into selected_name.
std::optional<std::string> entry_of(const Watch& w) {
  if (!w.entry_name.empty() && w.entry_name != kBlankName) return w.entry_name;
  if (!w.file_name.empty() && w.file_name != w.argument) return w.file_name;
  if (!w.selected_name.empty() && w.selected_name != kBlankName && w.selected_name != w.file_name)
    return w.selected_name;
  return std::nullopt;
}

// A plain name in the current directory, as a name taken from game data must be.
bool plain_dos_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of("\\/:") == std::string_view::npos;
}

std::optional<std::vector<uint8_t>> file_bytes(Machine& m, std::string_view name_cp932) {
  if (!plain_dos_name(name_cp932)) return std::nullopt;
  const std::optional<std::string> path = m.dos.host_path(name_cp932);
  if (!path) return std::nullopt;
  std::ifstream in(*path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The sample files a PMD song in the stand-in's buffer asks for, as the driver tells them
// (INT 60h AH=1Dh: AL=FFh the PPS file, FEh the PPZ file, 00h the PCM file). The run was
// made in the song's directory: `pps_found` says whether the player found the PPS file
// there, and the PCM driver then holds its samples.
std::vector<SampleFile> samples_asked(Machine& m, bool pps_found) {
  struct Ask {
    const char* kind;
    uint8_t al;
  };
  constexpr Ask kAsks[] = {{"PPS", 0xFF}, {"PPZ", 0xFE}, {"PCM", 0x00}};
  std::vector<SampleFile> out;
  for (const Ask& a : kAsks) {
    Regs r;
    r.ax = static_cast<uint16_t>(0x1D00 | a.al);
    m.interrupt(0x60, r);
    if (r.ds == 0 && r.dx == 0) continue;
    const std::string name = m.mem.read_cstring(FarPtr(r.ds, r.dx), 64);
    if (name.empty()) continue;
    SampleFile s{
        .kind = a.kind, .name = readable_line(name), .name_cp932 = name, .lookup_cp932 = name};
    // The player loads its own drum samples for this one name.
    if (a.al == 0xFF && name == "PPS02.PPS") s.lookup_cp932 = "drums.pps";
    if (a.al == 0xFF) {
      s.beside = pps_found;
      auto pps = m.residents.find("pps");
      if (pps_found && pps != m.residents.end()) s.bytes = pps->second.song;
    } else {
      s.bytes = file_bytes(m, name);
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

void play_song(SongSurvey& s, const std::string& name, const DriverSetup& setup) {
  s.holder = std::string(setup.holder);
  s.extension = std::string(setup.extension);
  bool with_taviksp = false;
  bool with_pps = setup.with_pps;
  bool pps_missing = false;
  // At most three runs: as the driver asks; with taviksp when the song needs its buffer;
  // without the PCM driver when a sample file the song asks for is not there, so that
  // the song itself still plays (as it does for a user without PDR / PPSDRV).
  for (int attempt = 0; attempt < 3; ++attempt) {
    Machine m(world_routine_kinds());
    note_opens(m);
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
      std::string out;
      // Its largest buffer, so that any song that fits the service at all fits it.
      const uint32_t bytes = uint32_t{kTavikspMaxParagraphs} * 16;
      const int code =
          run_program(m, "TAVIKSP", {"TAVIKSP", std::to_string(bytes)}, taviksp_main, &out);
      if (code != 0)
        error = "taviksp did not install: " + final_message(out);
      else
        s.standins.emplace_back("taviksp");
    }
    if (!error.empty()) {
      s.message = error;
      return;
    }

    PlayerRun run;
    run.code = run_program(m, "TAVIK", player_args(name, s.number), tavik_main, &run.console);
    if (run.code == 3 && !with_taviksp) {
      with_taviksp = true;
      continue;
    }
    if (run.code == 6 && with_pps && setup.holder != "pps" && sample_missing(run.console)) {
      with_pps = false;
      pps_missing = true;
      continue;
    }

    s.code = run.code;
    if (run.code != 0) {
      s.message = final_message(run.console);
      if (s.holder == "emi") s.samples = tones_asked(m);
      return;
    }
    auto it = m.residents.find(s.holder);
    if (it == m.residents.end() || (it->second.song.empty() && !it->second.file)) {
      s.message = std::string(setup.display) + " received no song";
      // With FPLAY.COM resident, a first argument without "." whose value is 0..255 is
      // one of the driver's own song numbers, not a file.
      if (run.console.find(sjis(u8"fplay.com の曲番号指定(0～255)を確認しました")) !=
          std::string::npos)
        s.message +=
            ": with FPLAY.COM resident the player takes a name without \".\" for a "
            "song number of the driver; give the file a name with an extension";
      return;
    }
    s.played = true;
    s.bytes = it->second.song;
    s.cut = it->second.cut;
    s.no_data = first_transfer(run.console) == 0u;
    s.titles = title_lines(run.console);
    s.title_texts = title_texts(run.console);
    if (s.holder == "pmd") s.samples = samples_asked(m, !pps_missing);
    if (s.holder == "emi") s.samples = tones_asked(m);
    return;
  }
}

void survey_song(SongSurvey& s, const std::string& name, bool play, const Watch& watch,
                 const PlayerRun& probe) {
  s.rows = watch.rows;
  s.entry = entry_of(watch);
  s.driver = named_driver(probe.console);
  s.probe_code = probe.code;
  s.probe_message = final_message(probe.console);
  if (!play) return;
  if (s.driver.empty()) {
    s.code = probe.code;
    s.message = s.probe_message;
    return;
  }
  const DriverSetup* setup = driver_setup(s.driver);
  if (setup == nullptr) {
    s.message = "no stand-in plays " + readable_line(s.driver);
    return;
  }
  play_song(s, name, *setup);
}

}  // namespace

const DriverSetup* driver_setup(std::string_view display) {
  for (const DriverSetup& d : kDriverSetups)
    if (d.display == display) return &d;
  return nullptr;
}

std::vector<std::string> message_lines(std::string_view console) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start <= console.size()) {
    size_t end = console.find('\n', start);
    if (end == std::string_view::npos) end = console.size();
    lines.push_back(without_colours(console.substr(start, end - start)));
    start = end + 1;
  }
  return lines;
}

std::string final_message(std::string_view console) {
  const std::vector<std::string> lines = message_lines(console);
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    std::string line = readable_line(*it);
    if (!line.empty()) return line;
  }
  return "";
}

std::string named_driver(std::string_view console) {
  const std::vector<std::string> lines = message_lines(console);
  for (const std::string& line : lines)
    if (auto d = between(line, "", sjis(u8" のシーケンスデータを確認しました")))
      return std::string(*d);
  // Sample data names the PCM driver first and then PMD.COM, through which it goes.
  for (const std::string& line : lines)
    if (line == sjis(u8"PDR.COM / PPSDRV.COM のサンプリングデータを確認しました"))
      return std::string(kPpsDriverText);
  for (const std::string& line : lines)
    if (auto d = between(line, sjis(u8"音源ドライバー "), sjis(u8" が常駐していません")))
      return std::string(*d);
  return "";
}

std::optional<SongRange> song_range(std::string_view console) {
  for (const std::string& line : message_lines(console)) {
    auto middle = between(line, sjis(u8"演奏番号を "), sjis(u8" の範囲で設定してください"));
    if (!middle) continue;
    const std::string_view dash = sjis(u8" ～ ");
    const size_t at = middle->find(dash);
    if (at == std::string_view::npos) continue;
    auto low = number_in(middle->substr(0, at));
    auto high = number_in(middle->substr(at + dash.size()));
    if (low && high) return SongRange{*low, *high};
  }
  return std::nullopt;
}

std::optional<uint32_t> first_transfer(std::string_view console) {
  for (const std::string& line : message_lines(console)) {
    auto middle = between(line, sjis(u8"選択データ "), sjis(u8" バイト転送完了"));
    if (!middle) continue;
    const size_t blank = middle->rfind(' ');
    const std::string_view digits =
        blank == std::string_view::npos ? *middle : middle->substr(blank + 1);
    if (auto n = number_in(digits)) return *n;
  }
  return std::nullopt;
}

namespace {

// A title line as the run printed it: its label and its text (CP932).
struct RawTitle {
  std::string_view label;
  std::string_view text;
};

std::vector<RawTitle> raw_titles(std::string_view console) {
  std::vector<RawTitle> titles;
  // Title lines: cyan, a label, the text.
  size_t start = 0;
  while (start < console.size()) {
    size_t end = console.find('\n', start);
    if (end == std::string_view::npos) end = console.size();
    const std::string_view line = console.substr(start, end - start);
    start = end + 1;
    if (!line.starts_with(kCyan)) continue;
    const std::string_view rest = line.substr(kCyan.size());
    for (std::string_view label : kTitleLabels) {
      if (!rest.starts_with(label)) continue;
      std::string_view text = rest.substr(label.size());
      if (text.ends_with(kWhite)) text.remove_suffix(kWhite.size());
      titles.push_back({label, text});
      break;
    }
  }
  // A song's comment: white text between two rules of 80 "-".
  const std::string rule(80, '-');
  const std::string open = rule + std::string(kWhite);
  const std::string close = std::string(kWhite) + rule;
  const size_t from = console.find(open);
  if (from != std::string_view::npos) {
    const size_t text_at = from + open.size();
    const size_t to = console.find(close, text_at);
    if (to != std::string_view::npos) {
      const std::string_view text = console.substr(text_at, to - text_at);
      size_t s = 0;
      while (s <= text.size()) {
        size_t e = text.find_first_of("\r\n", s);
        if (e == std::string_view::npos) e = text.size();
        titles.push_back({"", text.substr(s, e - s)});
        s = e + 1;
      }
    }
  }
  return titles;
}

// "Title    : " is "Title"; the unnamed memo lines are "memo", a comment's lines "comment".
std::string label_name(std::string_view label) {
  if (label.empty()) return "comment";
  std::string name(label.substr(0, label.find(" ")));
  if (const size_t colon = name.find(':'); colon != std::string::npos) name.resize(colon);
  return name.empty() ? "memo" : name;
}

}  // namespace

std::vector<std::string> title_lines(std::string_view console) {
  std::vector<std::string> lines;
  for (const RawTitle& t : raw_titles(console)) {
    std::string text = readable_line(t.text);
    if (!text.empty()) lines.push_back(std::string(t.label) + text);
  }
  return lines;
}

std::vector<TitleText> title_texts(std::string_view console) {
  std::vector<TitleText> texts;
  for (const RawTitle& t : raw_titles(console)) {
    if (readable_line(t.text).empty()) continue;
    texts.push_back({label_name(t.label), readable_text(t.text)});
  }
  return texts;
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

// Where each claimed entry's directory record stands, for the archive rows that keep a
// count in the file and one record of a fixed size per entry: a record that does not lie
// wholly within the file is no song, whatever the count says.
struct DirectoryLayout {
  int row;
  uint32_t first;   // where the first record begins
  uint32_t record;  // bytes per record
};
constexpr DirectoryLayout kDirectoryLayouts[] = {
    {.row = 3, .first = 16, .record = 16},                            // LIB
    {.row = 8, .first = kKakyDirectory, .record = kKakyRecord},       // KAKY
    {.row = 10, .first = 16, .record = 32},                           // SGS.D
    {.row = 23, .first = kDiskDirectory, .record = kDiskEntryBytes},  // disk archive
    {.row = 30, .first = 0x10, .record = 32},                         // data.pac
    {.row = 34, .first = 0x18, .record = 21},                         // dlb
};

// Whether song n's directory record lies within a file of `size` bytes (true for rows of
// no such layout).
bool record_within(int row, uint16_t n, uint64_t size) {
  for (const DirectoryLayout& d : kDirectoryLayouts)
    if (d.row == row) return uint64_t{d.first} + uint64_t{d.record} * n <= size;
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

void survey_in_directory(FileSurvey& f, const SurveyOptions& options) {
  Watch watch;
  const PlayerRun probe = watched_run(f.name, 0, watch);
  f.row = watch.rows.empty() ? 0 : watch.rows.front();
  f.probe_code = probe.code;
  f.probe_message = final_message(probe.console);
  if (const std::optional<SongRange> range = song_range(probe.console)) {
    f.archive = true;
    f.range = *range;
  }
  if (!f.archive) {
    SongSurvey& s = f.songs.emplace_back();
    survey_song(s, f.name, options.play, watch, probe);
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
      Watch w;
      const PlayerRun run = watched_run(f.name, n, w);
      survey_song(s, f.name, options.play, w, run);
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
    InDirectory here(file.parent_path());
    if (!here.entered()) {
      f.error = "cannot enter its directory";
      return f;
    }
    OpenedFiles opened;
    g_opened = &opened;
    try {
      survey_in_directory(f, options);
    } catch (const std::bad_alloc&) {
      g_opened = nullptr;
      throw;
    } catch (const std::exception& e) {
      f.error = std::string("the run failed: ") + e.what();
    }
    g_opened = nullptr;
    std::sort(opened.paths.begin(), opened.paths.end());
    opened.paths.erase(std::unique(opened.paths.begin(), opened.paths.end()), opened.paths.end());
    for (const std::string& p : opened.paths) f.opened.emplace_back(p);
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

}  // namespace tavik
