// `tavikbox rip FILE [N...] [-o DIR]`: plays each chosen song in a scratch machine with
// its driver's stand-in (box/rip_engine.h) and writes the song as the driver received it
// to DIR: a progress line per song, a summary at the end, exit code 1 when a song failed.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <set>
#include <string>
#include <vector>

#include "box/rip_engine.h"

namespace tavik {

// One file with the song numbers asked for it (empty: all its songs).
struct RipRequest {
  std::filesystem::path file;
  std::vector<uint16_t> numbers;
  // Found in a directory named on the command line rather than named itself: when it is
  // no music, it is passed over instead of failing.
  bool from_directory = false;
};

// Splits the arguments: a file or directory, then the song numbers for that file (not
// for a directory). Returns an English line for a usage error, or empty.
std::string parse_rip_args(const std::vector<std::string>& args, std::vector<RipRequest>& out);

// The name a ripped song gets: the entry's name where the archive gives one, else the
// file's stem with the song number; the extension of the driver's own song files where
// one is known, else the entry's own, else ".bin". `taken` holds the names given so far
// in this run and receives the new one.
std::string rip_file_name(const FileSurvey& f, const SongSurvey& s, std::set<std::string>& taken);

// Usage errors go to `err` (exit code 2); the progress and the summary to `out`.
int rip_command(const std::vector<std::string>& args, const std::string& out_dir, std::ostream& out,
                std::ostream& err);

}  // namespace tavik
