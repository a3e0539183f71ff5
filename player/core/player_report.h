// What one run of the player did, told as facts rather than as console text: the chain
// rows the file went through, the driver it named, the song range it asked for, what it
// sent, the titles it showed, the files it opened and every message it said. Tools that
// watch a run (listing, ripping, playing) read this; what the console shows is for the
// user only.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavik {

enum class Msg;

// The labels in front of title lines 1 to 12, as the console shows them, and what each
// line is called in a listing.
struct TitleLabel {
  std::string_view shown;
  std::string_view name;
};
inline constexpr std::array<TitleLabel, 12> kTitleLabels = {{
    {"Title    : ", "Title"},
    {"Composer : ", "Composer"},
    {"Arranger : ", "Arranger"},
    {"         : ", "memo"},
    {"         : ", "memo"},
    {"         : ", "memo"},
    {"         : ", "memo"},
    {"         : ", "memo"},
    {"         : ", "memo"},
    {"         : ", "memo"},
    {"         : ", "memo"},
    {"         : ", "memo"},
}};

struct PlayerReport {
  // A catalogue message as it was said: its kind, each argument as printed, and the whole
  // text without its colour (all CP932).
  struct Said {
    Msg kind;
    std::vector<std::string> args;
    std::string text;
  };
  // One copy of song or sample data into a driver: the name shown and the bytes read.
  struct Transfer {
    std::string name;
    uint32_t bytes = 0;
  };
  // A title line (`line` is its place in kTitleLabels) or, with no line, one line of a
  // song's comment; the text CP932.
  struct Title {
    std::optional<size_t> line;
    std::string text;
  };
  struct SongRange {
    uint16_t low = 0, high = 0;
  };

  std::string argument;  // the first argument, lower-cased as the player takes it
  // The chain rows that took the file, in the order the walk reached them (an archive's
  // row, then the row that took its entry).
  std::vector<int> rows;
  // The driver the song is for, as the player names it: the first it announced song or
  // sample data for, or else the one it found missing (CP932).
  std::string driver;
  std::optional<SongRange> song_range;  // the range a number outside it was refused with
  std::vector<Transfer> transfers;
  std::vector<Title> titles;
  std::vector<std::string> opened;  // host paths of the files the player opened, in order
  // The archive entry the run ended on (CP932), when it ended on one.
  std::optional<std::string> entry;
  std::vector<Said> messages;

  // Notes the driver the song is for, unless one was noted already.
  void note_driver(std::string_view name) {
    if (driver.empty()) driver = name;
  }
  // Whether a message of this kind was said.
  bool said(Msg kind) const;
  // The last message said, if any: with an exit code other than 0 it is the one that
  // ended the run.
  const Said* last_message() const;
};

}  // namespace tavik
