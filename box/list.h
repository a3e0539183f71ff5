// `tavikbox list FILE...`: what the player makes of each game file, learnt in scratch
// machines (box/rip_engine.h): the chain row and driver, every song an archive offers with
// its entry name, and each song's titles, shown readably.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "box/rip_engine.h"

namespace tavik {

// The files named on the command line: a directory stands for the regular files in it,
// in name order. A name that is neither gives itself (the survey reports it missing).
std::vector<std::filesystem::path> expand_files(const std::vector<std::string>& args);

std::string list_entry_text(const FileSurvey& f);
std::string list_text(const std::vector<FileSurvey>& files);
nlohmann::ordered_json list_json(const std::vector<FileSurvey>& files);

// A file's or a song's label as list and rip print it: the file name, the song number and
// the entry's name.
std::string song_label(const FileSurvey& f, const SongSurvey& s);

// The sample files a PMD song asks for: "PPS voice.pps (found), ...".
std::string samples_text(const SongSurvey& s);

// Runs the command; returns its exit code (1 when a file could not be looked at).
int list_command(const std::vector<std::string>& args, bool json, std::ostream& out);

}  // namespace tavik
