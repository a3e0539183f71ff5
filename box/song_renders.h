// Rendering many songs at once (`rip --render`): each song is played and rendered in a
// machine of its own, a copy of the saved machine with its genuine driver, in a process of
// its own; as many run at a time as the host has cores for this process.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "box/output_file.h"
#include "box/play.h"
#include "box/render_engine.h"
#include "box/song_length.h"
#include "machine/kernel/machine.h"

namespace tavik {

struct SongRender {
  std::filesystem::path file;  // the game file, absolute
  std::string player_name;     // the name the player is given for it (CP932)
  uint16_t number = 0;         // the song number, 0 for a file that is one song
  SongNeeds needs;
  std::filesystem::path output;  // where its samples go, absolute
};

struct SongRenderResult {
  // How writing the samples went, when the song was rendered; else `message` says why not.
  std::optional<WriteResult> write;
  std::string message;  // English
  bool rhythm_without_rom = false;
  // The song's length, when it was played (its counted loop ends left out).
  std::optional<SongLength> length;
  // What was not heard, as render_to says it (box/song_warnings.h), and a silent render;
  // each a line without the program name.
  std::vector<std::string> warnings;
};

// Renders every song; `done(i, result)` is called for each song in order, as soon as it and
// every song before it are done. `base` is the machine each song starts from; it is not
// changed. The outputs are written by write_output.
void render_songs(Machine& base, const std::vector<SongRender>& songs, const RenderChoice& choice,
                  Replace replace, const InputFiles& inputs,
                  const std::function<void(size_t, const SongRenderResult&)>& done);

// How many renders run at once: the cores this process may use.
unsigned render_workers();

}  // namespace tavik
