#include "box/list.h"

#include <algorithm>
#include <ostream>

#include "machine/readable_text.h"

namespace tavik {

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

std::string plural(size_t n, const char* one) {
  return std::to_string(n) + " " + one + (n == 1 ? "" : "s");
}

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
  return s.message.empty() ? s.probe_message : s.message;
}

}  // namespace

std::string samples_text(const SongSurvey& s) {
  std::string out;
  for (const SampleFile& x : s.samples) {
    if (!out.empty()) out += ", ";
    out += x.kind + " " + x.name + (x.found ? " (found)" : " (not found)");
  }
  return out;
}

std::vector<fs::path> expand_files(const std::vector<std::string>& args) {
  std::vector<fs::path> files;
  for (const std::string& a : args) {
    std::error_code ec;
    if (fs::is_directory(a, ec)) {
      std::vector<fs::path> inside;
      for (const fs::directory_entry& e : fs::directory_iterator(a, ec))
        if (e.is_regular_file(ec)) inside.push_back(e.path());
      std::sort(inside.begin(), inside.end());
      files.insert(files.end(), inside.begin(), inside.end());
    } else {
      files.emplace_back(a);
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

std::string list_entry_text(const FileSurvey& f) {
  const std::string name = f.path.string();
  if (!f.error.empty()) return name + ": " + f.error + "\n";
  if (f.row == 0) return name + ": not a music file the player knows\n";
  std::string out =
      name + ": " + std::string(chain_row_format(f.row)) + " (row " + std::to_string(f.row) + ")";
  if (!f.archive) {
    const SongSurvey& s = f.songs.front();
    out += ", " + file_driver(f);
    if (!s.played) out += ": " + why_not(s);
    out += "\n";
    song_details(out, s, "    ");
    return out;
  }
  out += ", " + file_driver(f) + ", " + plural(f.songs.size(), "song") + "\n";
  for (const SongSurvey& s : f.songs) {
    out += "  " + std::to_string(s.number);
    if (s.entry) out += " " + readable_line(*s.entry);
    out += ": ";
    if (!s.driver.empty()) out += readable_line(s.driver);
    if (!s.played) out += (s.driver.empty() ? "" : ", ") + why_not(s);
    out += "\n";
    song_details(out, s, "      ");
  }
  return out;
}

std::string list_text(const std::vector<FileSurvey>& files) {
  std::string out;
  for (const FileSurvey& f : files) out += list_entry_text(f);
  return out;
}

Json list_json(const std::vector<FileSurvey>& files) {
  Json all = Json::array();
  for (const FileSurvey& f : files) {
    Json j;
    j["file"] = f.path.string();
    j["error"] = f.error.empty() ? Json(nullptr) : Json(f.error);
    j["row"] = f.row == 0 ? Json(nullptr) : Json(f.row);
    j["format"] = f.row == 0 ? Json(nullptr) : Json(std::string(chain_row_format(f.row)));
    j["driver"] = f.row == 0 ? Json(nullptr) : Json(file_driver(f));
    j["archive"] = f.archive;
    j["song_count"] = f.songs.size();
    Json songs = Json::array();
    for (const SongSurvey& s : f.songs) {
      Json x;
      x["number"] = s.number == 0 ? Json(nullptr) : Json(s.number);
      x["entry"] = s.entry ? Json(readable_line(*s.entry)) : Json(nullptr);
      x["rows"] = s.rows;
      x["driver"] = s.driver.empty() ? Json(nullptr) : Json(readable_line(s.driver));
      x["plays"] = s.played;
      x["message"] = s.played ? Json(nullptr) : Json(why_not(s));
      x["bytes"] = s.played ? Json(s.bytes.size()) : Json(nullptr);
      x["no_data"] = s.no_data;
      x["titles"] = s.titles;
      Json samples = Json::array();
      for (const SampleFile& m : s.samples)
        samples.push_back({{"kind", m.kind}, {"name", m.name}, {"found", m.found}});
      x["samples"] = samples;
      songs.push_back(std::move(x));
    }
    j["songs"] = std::move(songs);
    all.push_back(std::move(j));
  }
  return all;
}

int list_command(const std::vector<std::string>& args, bool json, std::ostream& out) {
  std::vector<FileSurvey> files;
  int code = 0;
  for (const fs::path& p : expand_files(args)) {
    FileSurvey f = survey_file(p, SurveyOptions{});
    if (!f.error.empty()) code = 1;
    // The text goes out file by file, so that a long listing shows its progress.
    if (!json) out << list_entry_text(f) << std::flush;
    if (json) files.push_back(std::move(f));
  }
  if (json)
    out << list_json(files).dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
  return code;
}

}  // namespace tavik
