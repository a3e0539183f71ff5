// `tavikbox rip [--json] [--force] FILE [N...] [-o DIR]`: plays each chosen song in a
// scratch machine with its driver's stand-in (box/rip_engine.h) and writes the song as the
// driver received it to DIR, with the sample or tone files it needs beside it: a line per
// song (or one JSON object per song), a summary at the end, exit code 1 when a song failed.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <string>
#include <vector>

#include "box/list.h"
#include "box/render_engine.h"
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
// for a directory, which stands for what it holds as expand_files says). Returns an
// English line for a usage error, or empty.
std::string parse_rip_args(const std::vector<std::string>& args, Expand how,
                           std::vector<RipRequest>& out);

// How rip writes.
struct RipSettings {
  std::string out_dir = ".";
  bool force = false;  // replace existing files (never a file the same run reads)
  bool json = false;
  bool recursive = false;  // a directory stands for all it holds, not only its own files
  // Renders each song written through the saved machine's genuine driver, beside it.
  bool render = false;
  bool renders_only = false;  // with render: the songs and their samples are not written
  RenderOptions render_options;
};

// The names given so far in one run, compared as DOS compares them (regardless of ASCII
// case), so that no two outputs of a run can be taken for one another.
class TakenNames {
 public:
  bool taken(const std::string& name) const;
  void take(const std::string& name);

 private:
  std::vector<std::string> folded_;
};

// The name a ripped song gets: a song that is a whole file keeps the file's name; an
// archive entry keeps its entry's name as a plain name; an entry without a name gets the
// file's stem and its number, with the extension of the driver's own song files where one
// is known (else ".bin"). Where the name is taken in this run, the song number (or a
// counter) is added before the extension. The new name is taken.
std::string rip_file_name(const FileSurvey& f, const SongSurvey& s, TakenNames& taken);

// Usage errors go to `err` (exit code 2); the progress and the summary to `out`, and a
// line naming each file that could not be written to `err`.
int rip_command(const std::vector<std::string>& args, const RipSettings& settings,
                std::ostream& out, std::ostream& err);

}  // namespace tavik
