// What `tavikbox list` and `tavikbox rip` learn about a game file, learnt from the real
// player run in scratch machines: one with nothing resident, which shows which chain row
// takes the file, which driver a song is for and how many songs an archive offers; and
// one per song with that driver's stand-in (and taviksp where the song needs it), which
// shows what the driver receives. The user's saved machine is never touched.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "player/core/player_report.h"

namespace tavik {

class Machine;

// The stand-ins that play the songs of one driver, as the player names it.
struct DriverSetup {
  std::string_view display;    // the driver's name as the player reports it (ASCII)
  std::string_view standin;    // the stand-in to load
  std::string_view option;     // one "name=value" load option, or empty
  std::string_view holder;     // the stand-in whose record is the song
  std::string_view extension;  // of the driver's own song files, empty where none is known
  bool with_pps = false;       // the PCM sample driver goes with it (PMD)
};
// The setup for a driver the player named (CP932 or ASCII), or null.
const DriverSetup* driver_setup(std::string_view display);

// One run of the player, and what it reported.
struct PlayerRun {
  int code = -1;
  std::string console;  // CP932 with escapes, as the player printed it, for display only
                        // (left empty where a run is only looked at)
  PlayerReport report;
};

// How a run ended, told in English from its exit code and the kind of message it ended
// with (never the player's own text); empty for a run that ended well.
std::string outcome_text(int code, const PlayerReport& report);
// The kind of message a run ended with: the last it said.
std::optional<Msg> ending_of(const PlayerReport& report);

using SongRange = PlayerReport::SongRange;

// A sample or tone file that a song asks for (the PMD sample files, EMI's tone files),
// and where the player would find it: it looks in the current directory only.
struct SampleFile {
  std::string kind;          // "PPS", "PPZ", "PCM" (PMD) or "tone" (EMI)
  std::string name;          // readable
  std::string name_cp932;    // as the song or the player names it
  std::string lookup_cp932;  // the name the player looks it up by
  bool beside = false;       // found in the song's directory
  bool here = false;         // found in the current directory, where the player looks
  // What the driver holds of it after the song's run (PPS: the samples as the PCM driver
  // received them; tone files: as loaded into their areas; other kinds: the file), when
  // it was found beside the song.
  std::optional<std::vector<uint8_t>> bytes;
};

// A sample file that the PMD song in the resident driver names, as the driver tells it
// (INT 60h AH=1Dh: AL=FFh the PPS file, FEh the PPZ file, 00h the PCM file).
struct SampleNamed {
  std::string kind;    // "PPS", "PPZ" or "PCM"
  std::string name;    // CP932, as the song names it
  std::string lookup;  // CP932, the name the player looks it up by
};
std::vector<SampleNamed> pmd_samples_named(Machine& m);
// A plain name in the current directory, as a name taken from game data must be.
bool plain_dos_name(std::string_view name);

// A title, memo or comment line exactly as the song holds it, converted to UTF-8 (never
// trimmed or tidied: blanks at its ends and tabs are kept): its label's name, the label
// the console shows in front of it, and the text.
struct TitleText {
  std::string label;
  std::string shown_label;
  std::string text;
};
// The titles a run reported, exactly as the song holds them: only an empty text is left out.
std::vector<TitleText> title_texts(const PlayerReport& report);

// The titles a run showed, as display lines (label and tidied text), without the empty ones.
std::vector<std::string> title_lines(const PlayerReport& report);

// Whether a run ended on data that is not a song to play: data the player does not
// support or unpack, the data part of an archive whose index must be given instead,
// sound effects, an archive entry of no known kind.
bool not_a_song(int code, std::optional<Msg> ending);

// What the player makes of one song of a file.
struct SongSurvey {
  uint16_t number = 0;               // 0 for a file that is one song
  std::optional<std::string> entry;  // the archive entry's name (CP932)
  std::vector<int> rows;             // the chain rows that took it, in order
  std::string driver;                // as the player named it (CP932), empty when none
  int probe_code = -1;               // the exit code with nothing resident
  std::optional<Msg> probe_ending;   // the kind of message it ended with
  std::string probe_message;         // and how it ended, in English

  // The run with the driver's stand-in.
  bool played = false;                // exit 0 and the driver holds the song
  int code = -1;                      // that run's exit code (-1: not run)
  std::optional<Msg> ending;          // the kind of message it ended with
  std::string message;                // why it failed, in English
  std::vector<std::string> standins;  // what was resident for it
  std::vector<uint8_t> bytes;         // the song as the driver received it
  bool cut = false;                   // it was larger than the driver's buffer
  // The player's transfer report showed 0 bytes: an empty entry, and what the driver holds
  // is its buffer as it was.
  bool no_data = false;
  std::string holder;               // the stand-in that holds it
  std::string extension;            // of the driver's own song files, or empty
  std::vector<std::string> titles;  // display lines, tidied for the console
  std::vector<TitleText> title_texts;
  std::vector<SampleFile> samples;  // PMD and EMI songs
};

// What the player makes of a file.
struct FileSurvey {
  std::filesystem::path path;
  std::string error;          // English, when the file could not be looked at at all
  uint64_t size = 0;          // its length in bytes
  std::string name;           // the name the player is given (CP932)
  int row = 0;                // the first row that took it, 0 when none
  bool archive = false;       // it offers songs by number
  SongRange range;            // for an archive
  std::string probe_message;  // how the run with nothing resident ended, in English
  int probe_code = -1;
  // Songs the archive claims whose directory records lie past the end of the file: not
  // songs, and not run.
  uint32_t records_past_end = 0;
  std::vector<SongSurvey> songs;
  // Every host file the player's runs opened for it (the file, companions, samples).
  std::vector<std::filesystem::path> opened;
};

// How much of each song to find out.
struct SurveyOptions {
  bool play = true;  // run each song with its stand-in
  // The songs to look at; empty: every song an archive offers (a one-song file always
  // has its one song).
  std::vector<uint16_t> numbers;
};

FileSurvey survey_file(const std::filesystem::path& path, const SurveyOptions& options);

// The row's format and driver text of the handler chain, for a row number (1..59).
std::string_view chain_row_format(int row);
std::string_view chain_row_driver(int row);

// A stand-in's load option as a row of the chain's stand-in list gives it ("name=value",
// or "name" alone), as the options map of `tavikbox load`.
std::map<std::string, std::string> load_options(std::string_view option);

}  // namespace tavik
