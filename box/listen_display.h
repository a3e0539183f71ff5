// What `listen` shows on a terminal while it plays: the song and its titles, the time
// heard and the length, the loop count where it is known, what it is doing, a level meter
// per channel and the keys; drawn over itself about twenty times a second.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sound/opna.h"

namespace tavik {

struct ScreenState {
  std::string heading;              // "song 2 of 3: bank.pmd 2"
  std::vector<std::string> titles;  // readable lines
  double elapsed = 0;               // seconds
  std::optional<double> length;     // seconds, once it is known
  // The loop playing (from 1) of the loops the song plays before its fade, for a song that
  // loops, once its intro is over.
  struct Loop {
    unsigned at = 0, of = 0;
  };
  std::optional<Loop> loop;
  enum class Mode { kPlaying, kPaused, kFading } mode = Mode::kPlaying;
  sound::ChannelLevels levels;
  std::string device;  // where the sound goes
  std::string note;    // the last song that could not be played, and why
};

struct ScreenStyle {
  bool colours = false;  // ANSI colours
  bool unicode = true;   // block characters; ASCII otherwise
  int columns = 80;      // lines are cut to this width
};

std::vector<std::string> screen_lines(const ScreenState& state, const ScreenStyle& style);

// "m:ss".
std::string clock_text(double seconds);

// Draws frames of lines over the previous one, on standard output.
class Screen {
 public:
  void draw(const std::vector<std::string>& lines);

 private:
  size_t drawn_ = 0;
};

}  // namespace tavik
