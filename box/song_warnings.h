// What a render warns of when a song plays but is not wholly heard: parts that the
// resident driver's build does not play (the catalogue's builds), and sample files the song
// names that are not in its directory or have no driver resident. `play --render`,
// `rip --render` and `render` say each in one line.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "machine/kernel/machine.h"

namespace tavik {

// The warnings for the song that `m`'s resident driver holds, each a line without the
// program name. `song_dir` is where the player looked for the song's sample files, empty
// where that is not known (then only what the machine shows is said). `m` is not changed.
std::vector<std::string> song_warnings(const Machine& m, const std::filesystem::path& song_dir);

}  // namespace tavik
