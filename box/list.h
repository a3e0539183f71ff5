// `tavikbox list [-r] [--json] [--length] FILE...`: what the player makes of each game file,
// learnt in scratch machines (box/rip_engine.h): its size, the chain row and driver, every
// song an archive offers with its entry name, each song's titles shown readably, the sample
// or tone files it asks for with where the player would find them, and with --length how
// long each song plays through the saved machine's genuine driver.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "box/rip_engine.h"
#include "box/song_length.h"

namespace tavik {

// The files named on the command line. A directory stands for what it holds, in name
// order: with kOneLevel its own entries (as `ls` shows them; a directory among them stands
// for itself, for the command to say what it is), with kRecursive every regular file under
// it. A name that is neither gives itself (the survey reports why).
enum class Expand { kOneLevel, kRecursive };
std::vector<std::filesystem::path> expand_files(const std::vector<std::string>& args, Expand how);

// What a directory inside a directory named without -r is said to be.
inline constexpr const char* kDirectoryNotWalked = "a directory (-r lists what it holds)";

// What --length found of each song of a file, in the order of its songs.
struct ListedLength {
  std::optional<SongLength> length;
  std::string why_not;  // English, when the song could not be run for it
};

std::string list_entry_text(const FileSurvey& f,
                            const std::vector<ListedLength>* lengths = nullptr);
nlohmann::ordered_json list_file_json(const FileSurvey& f,
                                      const std::vector<ListedLength>* lengths = nullptr);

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
  // Each song's intro and loop, found by playing it into the saved machine's genuine
  // driver (looked at only) and running its time as a render does.
  bool length = false;
};

// Runs the command: the listing to `out`, a line for each file that cannot be looked at
// to `err`. Returns its exit code (1 when a file could not be looked at).
int list_command(const std::vector<std::string>& args, const ListOptions& options,
                 std::ostream& out, std::ostream& err);

}  // namespace tavik
