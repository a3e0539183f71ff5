/*
 * Turns the survey of each file into a listing, as text or as one JSON array. list_command expands
 * the arguments, surveys each path in turn and hands the result to list_entry_text or
 * list_file_json, which draw on the same helpers for drivers, reasons and sample places. When
 * lengths are asked for, find_length first tries each song of the file, and its answers travel
 * beside the survey in a vector matched to the songs by index. JSON is gathered and printed after
 * the last file.
 */
#include "box/list.h"

#include <algorithm>
#include <ostream>

#include "box/play.h"
#include "machine/saved/saved_machine.h"
#include "machine/text/readable_text.h"
#include "world/world.h"

namespace tavik {

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

std::string plural(size_t n, const char* one) {
  return std::to_string(n) + " " + one + (n == 1 ? "" : "s");
}

// Row 0 stands for a file that no chain row took. Both listings then report no songs, whatever
// f.songs holds.
bool known(const FileSurvey& f) {
  return f.row != 0;
}

// A file that is one song is named by the driver found for that song. An archive, or a song with
// no driver name, falls back to the driver of its chain row.
std::string file_driver(const FileSurvey& f) {
  if (!f.archive && f.songs.size() == 1 && !f.songs[0].driver.empty())
    return readable_line(f.songs[0].driver);
  return std::string(chain_row_driver(f.row));
}

// What is learnt of a song beyond its first line: its titles and the samples it asks for.
void song_details(std::string& out, const SongSurvey& s, const std::string& indent) {
  if (s.no_data) out += indent + "(the player sends the driver no data: an empty entry)\n";
  for (const std::string& t : s.titles) out += indent + t + "\n";
  if (!s.samples.empty()) out += indent + "samples: " + samples_text(s) + "\n";
}

// How a song that does not play ended, for the listing.
std::string why_not(const SongSurvey& s) {
  // The message of the song's own run comes first; the probe's message is used only when that one
  // is empty.
  return s.message.empty() ? s.probe_message : s.message;
}

std::string damaged_directory(const FileSurvey& f) {
  return "damaged directory: " + std::to_string(f.records_past_end) + " records past the end";
}

std::string length_line(const ListedLength& l) {
  return l.length ? length_text(*l.length) : "not known: " + l.why_not;
}

// Plays the song into a copy of `base` with its genuine driver and follows it.
ListedLength find_length(const Machine& base, const FileSurvey& f, const SongSurvey& s) {
  const SongNeeds needs = song_needs(s);
  // The checks that can refuse a song come before the copy, so a song that cannot be followed
  // costs no machine.
  if (!s.played) return {.why_not = "the song does not play"};
  if (!needs.setup || needs.setup->holder == "pps") return {.why_not = "sample data"};
  if (!genuine_driver(base, needs)) return {.why_not = no_genuine_driver(needs)};
  // Readying and playing change the machine, so they work on a copy: base stays as it was and one
  // song cannot affect the length found for the next.
  const std::unique_ptr<Machine> m = copy_machine(base);
  if (const Readied r = ready_for_song(*m, needs, true); !r.error.empty())
    return {.why_not = r.error};
  std::vector<std::string> args{"TAVIK", f.name};
  // Number 0 marks a file that is one song, and the player then gets the name alone. Song 2 of
  // bank.pmd gives the arguments TAVIK, bank.pmd, 2.
  if (s.number != 0) args.push_back(std::to_string(s.number));
  std::error_code ec;
  // The path is made absolute first because a bare name such as a.pmd has an empty parent path,
  // which would name no directory to run in.
  const PlayerRun run = run_player_in(*m, fs::absolute(f.path, ec).parent_path(), args);
  if (run.code != 0)
    return {.why_not = "the player ended with code " + std::to_string(run.code) + ": " +
                       outcome_text(run.code, run.report)};
  return {.length = find_song_length(*m, 2)};
}

// Goes depth first, so the files of a subdirectory appear where its own name sorts among its
// neighbours. A directory that cannot be opened adds nothing.
void walk(const fs::path& dir, std::vector<fs::path>& files) {
  std::error_code ec;
  std::vector<fs::directory_entry> inside;
  for (const fs::directory_entry& e : fs::directory_iterator(dir, ec)) inside.push_back(e);
  // The iterator promises no order, so the entries are collected and sorted before any is
  // followed.
  std::sort(inside.begin(), inside.end(),
            [](const auto& a, const auto& b) { return a.path() < b.path(); });
  for (const fs::directory_entry& e : inside) {
    // A link to a directory is not followed: a loop of links cannot make the walk endless.
    if (e.is_directory(ec) && !e.is_symlink(ec))
      walk(e.path(), files);
    else if (e.is_regular_file(ec))
      files.push_back(e.path());
  }
}

}  // namespace

std::string sample_place(const SampleFile& x) {
  // This test comes first: with both flags set the answer is plain "found", without the advice
  // about the directory.
  if (x.here) return "found";
  if (x.beside) return "found beside the song only: run tavik in its directory";
  return "not found";
}

std::string samples_text(const SongSurvey& s) {
  std::string out;
  for (const SampleFile& x : s.samples) {
    if (!out.empty()) out += ", ";
    out += x.kind + " " + x.name + " (" + sample_place(x) + ")";
  }
  return out;
}

Json title_lines_json(const std::vector<TitleText>& titles) {
  // Starting from an explicit array makes a song without titles give [] rather than null.
  Json lines = Json::array();
  for (const TitleText& t : titles) lines.push_back(t.shown_label + t.text);
  return lines;
}

Json title_texts_json(const std::vector<TitleText>& titles) {
  Json texts = Json::array();
  // The list of name and value pairs becomes an object. The label here is t.label, while the
  // joined lines above use t.shown_label.
  for (const TitleText& t : titles) texts.push_back({{"label", t.label}, {"text", t.text}});
  return texts;
}

// Arguments keep their command line order and only the contents of a directory are sorted. Nothing
// removes duplicates, so a file named twice is listed twice.
std::vector<fs::path> expand_files(const std::vector<std::string>& args, Expand how) {
  std::vector<fs::path> files;
  for (const std::string& a : args) {
    std::error_code ec;
    // A name that does not exist also answers false here, so it is passed on for the survey to
    // report.
    if (!fs::is_directory(a, ec)) {
      files.emplace_back(a);
    } else if (how == Expand::kRecursive) {
      walk(a, files);
    } else {
      // Devices, pipes and broken links are left out, as the walk leaves them out.
      std::vector<fs::path> inside;
      for (const fs::directory_entry& e : fs::directory_iterator(a, ec))
        if (e.is_regular_file(ec) || e.is_directory(ec)) inside.push_back(e.path());
      std::sort(inside.begin(), inside.end());
      files.insert(files.end(), inside.begin(), inside.end());
    }
  }
  return files;
}

std::string song_label(const FileSurvey& f, const SongSurvey& s) {
  std::string label = f.path.string();
  if (s.number != 0) label += " " + std::to_string(s.number);
  if (s.entry) label += " " + readable_line(*s.entry);
  return label;
}

std::string list_entry_text(const FileSurvey& f, const std::vector<ListedLength>* lengths) {
  // A null vector, or one shorter than the songs, gives no length line instead of a read past its
  // end.
  auto length_of = [&](size_t i, const std::string& indent) {
    return lengths && i < lengths->size() ? indent + "length: " + length_line((*lengths)[i]) + "\n"
                                          : std::string();
  };
  const std::string name = f.path.string();
  if (!f.error.empty()) return name + ": " + f.error + "\n";
  const std::string size = std::to_string(f.size) + " bytes";
  if (!known(f)) return name + ": " + size + ", 0 songs: not a music file the player knows\n";
  std::string out = name + ": " + std::string(chain_row_format(f.row)) + " (row " +
                    std::to_string(f.row) + "), " + size + ", " + plural(f.songs.size(), "song") +
                    ", " + file_driver(f);
  if (!f.archive) {
    // A known file that is not an archive must hold a song by this point, since front() needs one.
    const SongSurvey& s = f.songs.front();
    if (!s.played) out += ": " + why_not(s);
    out += "\n";
    song_details(out, s, "    ");
    out += length_of(0, "    ");
    return out;
  }
  out += "\n";
  for (size_t i = 0; i < f.songs.size(); ++i) {
    const SongSurvey& s = f.songs[i];
    out += "  " + std::to_string(s.number);
    if (s.entry) out += " " + readable_line(*s.entry);
    out += ": ";
    if (!s.driver.empty()) out += readable_line(s.driver);
    // The comma only separates a driver from the reason: "DRIVER, reason" when the driver is
    // known, otherwise the reason alone.
    if (!s.played) out += (s.driver.empty() ? "" : ", ") + why_not(s);
    out += "\n";
    song_details(out, s, "      ");
    out += length_of(i, "      ");
  }
  if (f.records_past_end != 0) out += "  " + damaged_directory(f) + "\n";
  return out;
}

// The keys are the same for every file, with null where a value is not known, so a reader need not
// test for missing ones. Only length and length_message depend on whether lengths were passed.
Json list_file_json(const FileSurvey& f, const std::vector<ListedLength>* lengths) {
  const bool ok = f.error.empty();
  Json j;
  j["file"] = f.path.string();
  j["directory"] = false;
  j["error"] = ok ? Json(nullptr) : Json(f.error);
  j["size"] = ok ? Json(f.size) : Json(nullptr);
  j["row"] = known(f) ? Json(f.row) : Json(nullptr);
  j["format"] = known(f) ? Json(std::string(chain_row_format(f.row))) : Json(nullptr);
  j["driver"] = known(f) ? Json(file_driver(f)) : Json(nullptr);
  j["archive"] = f.archive;
  j["song_count"] = known(f) ? f.songs.size() : 0;
  j["records_past_end"] = f.records_past_end;
  Json songs = Json::array();
  if (known(f)) {
    for (size_t i = 0; i < f.songs.size(); ++i) {
      const SongSurvey& s = f.songs[i];
      Json x;
      x["number"] = s.number == 0 ? Json(nullptr) : Json(s.number);
      x["entry"] = s.entry ? Json(readable_line(*s.entry)) : Json(nullptr);
      x["rows"] = s.rows;
      x["driver"] = s.driver.empty() ? Json(nullptr) : Json(readable_line(s.driver));
      x["plays"] = s.played;
      x["message"] = s.played ? Json(nullptr) : Json(why_not(s));
      x["bytes"] = s.played ? Json(s.bytes.size()) : Json(nullptr);
      x["cut"] = s.played && s.cut;
      x["no_data"] = s.no_data;
      x["titles"] = title_lines_json(s.title_texts);
      x["title_texts"] = title_texts_json(s.title_texts);
      Json samples = Json::array();
      for (const SampleFile& m : s.samples)
        samples.push_back({{"kind", m.kind},
                           {"name", m.name},
                           {"found", m.here},
                           {"beside_song", m.beside},
                           {"where", sample_place(m)}});
      x["samples"] = std::move(samples);
      if (lengths) {
        // At most one of the two keys below is not null: the length when it was found, otherwise
        // the reason. Both are null when the vector has no entry for this song.
        const ListedLength* l = i < lengths->size() ? &(*lengths)[i] : nullptr;
        x["length"] = l && l->length ? length_json(*l->length) : Json(nullptr);
        x["length_message"] = l && !l->length ? Json(l->why_not) : Json(nullptr);
      }
      songs.push_back(std::move(x));
    }
  }
  j["songs"] = std::move(songs);
  return j;
}

int list_command(const std::vector<std::string>& args, const ListOptions& options,
                 std::ostream& out, std::ostream& err) {
  Json all = Json::array();
  int code = 0;
  const Expand how = options.recursive ? Expand::kRecursive : Expand::kOneLevel;
  // --length plays the songs into the saved machine's genuine driver, looked at only.
  std::optional<SavedMachine> saved;
  if (options.length)
    saved.emplace(default_machine_path(), world_routine_kinds(), SavedMachine::Start::kReadOnly);
  for (const fs::path& p : expand_files(args, how)) {
    std::error_code ec;
    // Only one-level expansion can leave a directory in the list, because the recursive walk adds
    // regular files alone.
    if (fs::is_directory(p, ec)) {
      // Said as what it is, on the listing: not an error, nothing in it is looked at.
      FileSurvey d;
      d.path = p;
      d.error = kDirectoryNotWalked;
      if (options.json) {
        // The text form prints d.error as its description. In JSON the directory flag says it
        // instead, so error is set back to null, and the exit code stays untouched.
        Json j = list_file_json(d);
        j["error"] = nullptr;
        j["directory"] = true;
        all.push_back(std::move(j));
      } else
        out << list_entry_text(d) << std::flush;
      continue;
    }
    const FileSurvey f = survey_file(p, SurveyOptions{});
    if (!f.error.empty()) {
      // One file that fails sets the exit code, but the loop goes on to the rest. Flushing out
      // before writing to err keeps the two streams in order on a shared terminal.
      code = 1;
      out << std::flush;
      err << "tavikbox: " << f.path.string() << ": " << f.error << "\n" << std::flush;
      if (options.json) all.push_back(list_file_json(f));
      continue;
    }
    std::vector<ListedLength> lengths;
    if (saved)
      for (const SongSurvey& s : f.songs) lengths.push_back(find_length(saved->machine(), f, s));
    // The pointer is null when lengths were not asked for, which leaves them out of the listing;
    // an empty vector would still add null length keys to each JSON song.
    const std::vector<ListedLength>* found = saved ? &lengths : nullptr;
    // The text goes out file by file, so that a long listing shows its progress.
    if (options.json)
      all.push_back(list_file_json(f, found));
    else
      out << list_entry_text(f, found) << std::flush;
  }
  // File names may hold bytes that are not UTF-8. The replace handler puts a replacement character
  // there, where the default handler would throw and lose the whole listing.
  if (options.json)
    out << all.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
  return code;
}

}  // namespace tavik
