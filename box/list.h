// `tavikbox list [-r] [--json] FILE...`: what the player makes of each game file, learnt in
// scratch machines (box/rip_engine.h): its size, the chain row and driver, every song an
// archive offers with its entry name, each song's titles shown readably, and the sample
// or tone files it asks for with where the player would find them.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "box/rip_engine.h"

namespace tavik {

// The files named on the command line. `recursive`: a directory stands for every regular
// file under it, walked in name order; otherwise a directory stands for itself (the survey
// reports it as a directory). `flat`: a directory stands for the regular files directly
// in it (rip). A name that is neither gives itself (the survey reports why).
enum class Expand { kItself, kFlat, kRecursive };
std::vector<std::filesystem::path> expand_files(const std::vector<std::string>& args, Expand how);

std::string list_entry_text(const FileSurvey& f);
nlohmann::ordered_json list_file_json(const FileSurvey& f);

// A file's or a song's label as list and rip print it: the file name, the song number and
// the entry's name.
std::string song_label(const FileSurvey& f, const SongSurvey& s);

// Where the player would find a sample or tone file: "found", "found only beside the song:
// run tavik in its directory", "not found".
std::string sample_place(const SampleFile& x);
// The sample files a song asks for: "PPS voice.pps (found), ...".
std::string samples_text(const SongSurvey& s);

// A song's titles as data, each text exactly as the song holds it: lines with their
// labels in front, and each line's label and text.
nlohmann::ordered_json title_lines_json(const std::vector<TitleText>& titles);
nlohmann::ordered_json title_texts_json(const std::vector<TitleText>& titles);

struct ListOptions {
  bool json = false;
  bool recursive = false;
};

// Runs the command: the listing to `out`, a line for each file that cannot be looked at
// to `err`. Returns its exit code (1 when a file could not be looked at).
int list_command(const std::vector<std::string>& args, const ListOptions& options,
                 std::ostream& out, std::ostream& err);

}  // namespace tavik
