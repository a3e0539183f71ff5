// tavik_examples DIR: writes example game files, made by the test builders from the
// formats' layouts, into DIR, for trying the player by hand: loose files of several
// formats, and a game's music folder, game/, as the README's session uses them.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "machine/text/cp932.h"
#include "tests/builders/fmp.h"
#include "tests/builders/pmd.h"

namespace {

using namespace tavik;
using namespace tavik::test;

// Builds a fixed set of game music files in memory and writes them below the directory named on
// the command line. main checks its one argument, makes the folders, then takes the Examples in
// list order, writing each and printing its line, and ends at the first that fails. An Example's
// name is a path relative to that directory; game is the only subfolder made beforehand, so a name
// in another folder needs that folder made too.
struct Example {
  std::string name;
  std::vector<uint8_t> bytes;
  std::string about;
};

std::vector<Example> examples() {
  std::vector<Example> out;

  PmdSongLayout second;
  second.body = 1500;
  second.seed = 21;
  // The name given here must stay equal to the voice.pps entry below, or the song asks for a file
  // that is not there.
  second.memos =
      pmd_memos("voice.pps", {std::string(sjis("夜明けの街")), std::string(sjis("作曲者")),
                              std::string(sjis("編曲者")), "demo song 2 of 3"});
  // The song with the memos stands second, which is what the 2 in the descriptions of bank.pmd and
  // voice.pps refers to.
  const PmdBank bank = pmd_packed_bank({pmd_song(800, 20), pmd_song(second), pmd_song(600, 22)});
  out.push_back(
      {"bank.pmd", bank.file,
       "a bank of three packed PMD.COM songs; song 2 asks for voice.pps (tavik bank.pmd 2)"});
  out.push_back(
      {"voice.pps", pps_samples(1200, 23), "the PCM samples song 2 of bank.pmd asks for"});

  PmdSongLayout plain;
  plain.body = 900;
  plain.seed = 24;
  plain.memos = pmd_memos("", {"A plain PMD song", "Tavik"});
  out.push_back({"song.m", pmd_song(plain), "a plain PMD.COM song with memo lines"});
  out.push_back({"kit.pps", pps_packed(pps_samples(1600, 25)), "packed PCM sample data"});

  // One call yields both the index and its data, so the two entries below belong together.
  const ItourFiles itour =
      itour_archive({{"FPOPEN", "M", pmd_song(500, 26)}, {"FPEND", "M", pmd_song(700, 27)}});
  out.push_back({"itour_demo.idf", itour.idf, "an itour_ index of two PMD.COM songs"});
  out.push_back({"itour_demo.fsp", itour.fsp, "the data file of itour_demo.idf"});

  // This layout is used twice, for song.opi and for FIELD.OPI in game.lib, so a change here alters
  // both.
  FmpSongLayout fmp;
  fmp.comment = fmp_comment({std::string(sjis("ＦＭＰのデモ曲")), "second line", "third line"});
  fmp.body = 2000;
  out.push_back({"song.opi", fmp_song(fmp), "an FMP.COM song with a comment (tavikbox load fmp)"});

  std::vector<std::vector<uint8_t>> bin_songs;
  for (size_t i = 0; i < 24; ++i) {
    FmpSongLayout s;
    s.comment = fmp_comment({"music.bin song " + std::to_string(i + 1)});
    s.body = 100;
    s.seed = static_cast<uint32_t>(30 + i);
    // The first song has a padding size of its own; the others grow by 10, from 310 at i = 1 to
    // 530 at i = 23.
    s.pad_to = i == 0 ? kMusicBin24First : 300 + 10 * i;
    bin_songs.push_back(fmp_song(s));
  }
  out.push_back(
      {"music.bin", music_bin(bin_songs), "a 24-song FMP.COM archive (tavik music.bin N)"});

  out.push_back({"game.lib",
                 lib_archive({{"TITLE.M2", pmd_song(400, 28)}, {"FIELD.OPI", fmp_song(fmp)}}),
                 "a LIB archive: 1 is a PMD.COM song, 2 an FMP.COM song"});

  // A game's music folder, under the upper-case 8.3 names games give their files.
  PmdSongLayout opening;
  opening.body = 1000;
  opening.seed = 60;
  opening.memos = pmd_memos("", {std::string(sjis("オープニング")), "Tavik"});
  out.push_back(
      {"game/ST00.M", pmd_song(opening), "a game's opening song (tavikbox play game/ST00.M)"});
  PmdSongLayout field;
  field.body = 1100;
  field.seed = 61;
  // GAME.PPS carries no folder here, while its entry below is game/GAME.PPS, beside the song.
  field.memos = pmd_memos("GAME.PPS", {std::string(sjis("フィールド")), "Tavik"});
  out.push_back(
      {"game/ST01.M", pmd_song(field), "the game's next song; it asks for GAME.PPS beside it"});
  out.push_back({"game/GAME.PPS", pps_samples(900, 62), "the game's PCM samples"});
  return out;
}

// The exit codes listed here are the values main returns; change them together.
constexpr const char* kUsage =
    "Usage: tavik_examples DIR    write example game music files into DIR (made when missing)\n"
    "       tavik_examples --help | --version\n"
    "\n"
    "Writes a PMD song bank with its samples, plain songs, an index with its data file,\n"
    "FMP songs, archives, and a game's music folder DIR/game, replacing files of the same\n"
    "names, and prints a line for each: its name, size and what it is.\n"
    "\n"
    "Exit codes:\n"
    "    0  every file written, or help shown\n"
    "    1  a file could not be written\n"
    "    2  a usage error\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "tavik_examples: give the directory to write to: tavik_examples DIR\n");
    return 2;
  }
  const std::string_view word = argv[1];
  // Help and version are matched before the test for a leading dash, which would otherwise reject
  // them as unknown options.
  if (word == "--help" || word == "-h") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (word == "--version" || word == "-V") {
    // The texts join at compile time, so TAVIK_VERSION must expand to a string literal.
    std::puts("tavik_examples (Tavik) " TAVIK_VERSION);
    return 0;
  }
  // An option is never taken for a directory's name.
  if (word.starts_with('-')) {
    std::fprintf(stderr,
                 "tavik_examples: unknown option '%s' (tavik_examples --help; a directory of "
                 "that name is ./%s)\n",
                 argv[1], argv[1]);
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  std::error_code ec;
  // Making game also makes dir and any missing parents. An error does not throw; it shows below,
  // when a file cannot be opened.
  std::filesystem::create_directories(dir / "game", ec);
  for (const Example& e : examples()) {
    // Truncation keeps the tail of a longer old file from surviving.
    std::ofstream f(dir / e.name, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(e.bytes.data()),
            static_cast<std::streamsize>(e.bytes.size()));
    // A failed open also ends here, since writing to a failed stream leaves it failed. Files
    // already written stay.
    if (!f) {
      std::fprintf(stderr, "tavik_examples: cannot write %s\n", (dir / e.name).c_str());
      return 1;
    }
    std::printf("%-16s %6zu bytes  %s\n", e.name.c_str(), e.bytes.size(), e.about.c_str());
  }
  return 0;
}
