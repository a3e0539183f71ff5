// Names from game data reach no host path outside the current directory. An archive puts
// an entry's name in place of the file's and the walk goes on; every row that then opens
// a file by that name, or by a name built from it, or hands it to a driver that opens it,
// is given an entry named by a path (a drive, "\", "/", ".."). Each must end with the
// not-supported message for the name it would open (a PMD song's sample file with the
// not-found message: it is looked up by plain name), and the DOS layer's host file system
// must be asked for nothing but the current directory, a plain name in it, and the
// directories above it (which a full path of a file in it walks through).
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "machine/dos/host_files.h"
#include "tests/builders/bytes.h"
#include "tests/builders/disk_archives.h"
#include "tests/builders/fmp.h"
#include "tests/builders/fmp3.h"
#include "tests/builders/mmd.h"
#include "tests/builders/play5_fmx.h"
#include "tests/builders/play6.h"
#include "tests/builders/pmd.h"
#include "tests/support/expect.h"
#include "tests/support/world.h"

namespace tavik::test {
namespace {

using Bytes = std::vector<uint8_t>;

// How a path is written in front of a plain name.
struct PathForm {
  std::string label;
  std::string prefix;
  bool leads_up;  // into the directory above the current one, where a decoy waits
};
const PathForm kForms[] = {
    {"parent", "..\\", true}, {"root", "\\", false},           {"slash", "/", false},
    {"drive", "C:\\", false}, {"drive-relative", "C:", false}, {"down and up", "sub/../../", true},
};

// The archive that selects an entry and lets the walk go on under the entry's name.
enum class Route { kLib, kSgs };

struct RowCase {
  std::string label;
  std::vector<Route> routes;
  std::string plain;  // the entry's plain name, which a path form is put in front of
  // What the row would open: the entry's name, or a name built from it.
  std::function<std::string(const std::string& entry)> opened;
  Bytes data;  // the entry's data
  // Bytes of the archive's own start that the row tests (LIB leaves 0-3 free).
  std::vector<std::pair<size_t, Bytes>> head;
  // What the row needs resident to reach its open, so that without the gate the run would
  // go out and the host file system would see it.
  std::vector<std::string> residents;
  bool buffer = false;  // taviksp
};

std::string same(const std::string& entry) {
  return entry;
}
std::function<std::string(const std::string&)> with_last_three(std::string text) {
  return [text](const std::string& entry) { return entry.substr(0, entry.size() - 3) + text; };
}

Bytes pmd_song_asking_for(const std::string& sample_file) {
  PmdSongLayout layout;
  layout.memos = pmd_memos(sample_file, {"With samples"});
  return pmd_song(layout);
}

Bytes archive(Route route, const std::string& entry, const RowCase& c) {
  if (route == Route::kSgs) return sgs_archive({{entry, c.data}});
  ByteWriter w(lib_archive({{entry, c.data}}));
  for (const auto& [at, bytes] : c.head) w.put(at, bytes);
  return w.take();
}

size_t name_width(Route route) {
  return route == Route::kLib ? 12 : 23;
}

// Every host path the run asks for must lie in `cwd`, as cwd itself, a plain name in it,
// or a directory above it.
bool inside(const std::string& path, const std::string& cwd) {
  if (path == cwd || path == "/") return true;
  if (path.size() > cwd.size() + 1 && path.compare(0, cwd.size(), cwd) == 0 &&
      path[cwd.size()] == '/' && path.find('/', cwd.size() + 1) == std::string::npos)
    return true;
  return cwd.size() > path.size() && cwd.compare(0, path.size(), path) == 0 &&
         cwd[path.size()] == '/';
}

std::vector<RowCase> row_cases() {
  const Bytes filler = fmp_filler(64, 3);
  const DiskArchive disk = disk_archive({{"SONG", Bytes(40, 0x41)}, {"END", Bytes(40, 0x42)}});
  return {
      {"row 4, the FMP driver told the full path",
       {Route::kLib},
       "a.opi",
       same,
       fmp_song({}),
       {},
       {"fmp"}},
      {"row 15, allbgm.dat beside the index",
       {Route::kLib, Route::kSgs},
       "allbgm.hed",
       with_last_three("dat"),
       filler,
       {},
       {}},
      {"row 18, the tree-coded song opened again",
       {Route::kLib, Route::kSgs},
       "a.hfm",
       same,
       filler,
       {},
       {"fmp3"},
       true},
      {"row 38, the library beside the catalogue",
       {Route::kLib},
       "d.cat",
       with_last_three("lib"),
       disk.cat,
       {{0, {'C', 'a', 't', '1'}}},
       {}},
      {"row 44, the .fsp beside the index",
       {Route::kLib, Route::kSgs},
       "itour_a.idf",
       with_last_three("fsp"),
       filler,
       {},
       {}},
      {"row 56, FPLAY told the name",
       {Route::kLib},
       "a.sq",
       same,
       filler,
       {{0, {0x1B, 0x40}}},
       {"fplay"}},
      {"row 58, PLAY6 told the name",
       {Route::kLib},
       "a.elf",
       same,
       filler,
       {{0, {0x0C, 0x00}}, {12, {'E', 'L', 'F', ' '}}},
       {"play6"}},
      {"row 59, MBMUS told the name",
       {Route::kLib},
       "a.msb",
       same,
       filler,
       {{0, {0xFF, 0xCE}}},
       {"mbmus"}},
  };
}

// How a refused run must end: its exit code and last line.
struct Ending {
  int code;
  std::string line;
};

// Runs the archive in a game directory below the World's own, with the decoy (if any)
// where the escaped name would lead; the run must end as `ending` says (by default the
// not-supported message for `refused`), having asked the host for nothing outside, and
// for no path holding `never_asked` when one is given.
void expect_refused(const Bytes& file, const std::vector<std::string>& residents, bool buffer,
                    const std::string& refused, const std::string& decoy,
                    const std::optional<Ending>& ending = std::nullopt,
                    const std::string& never_asked = "") {
  World w;
  for (const std::string& r : residents) w.load(r);
  if (buffer) {
    ASSERT_EQ(w.taviksp({"65520"}).code, 0);
  }
  const std::filesystem::path game = w.dir() / "game";
  std::filesystem::create_directories(game / "sub");
  std::filesystem::current_path(game);
  // As the host file system names it (the scratch directory may lie behind a symlink).
  const std::string cwd = std::filesystem::canonical(game).string();
  w.write_file("game/archive.dat", file);
  // Where an escaped name would lead: a file that opens, so that a hole plays.
  if (!decoy.empty()) w.write_file(decoy, fmp_filler(64, 9));

  std::vector<std::string> outside;
  WatchedHostFiles watched(real_host_files(), [&](const std::string& path) {
    if (!inside(path, cwd) || (!never_asked.empty() && path.find(never_asked) != path.npos))
      outside.push_back(path);
  });
  w.machine.dos.set_host_files(watched);
  const RunResult r = w.tavik({"archive.dat", "1"});
  w.machine.dos.set_host_files(real_host_files());

  EXPECT_EQ(r.code, ending ? ending->code : 1);
  const std::string line = ending ? ending->line : unsupported_line(refused);
  EXPECT_TRUE(r.out.size() >= line.size() &&
              r.out.compare(r.out.size() - line.size(), line.size(), line) == 0)
      << r.out;
  EXPECT_TRUE(outside.empty()) << "asked for " << outside.front();
  std::filesystem::current_path(w.dir());
}

TEST(GameDataNames, EveryRowThatOpensANameRefusesAPath) {
  for (const RowCase& c : row_cases()) {
    for (Route route : c.routes) {
      for (const PathForm& form : kForms) {
        const std::string entry = form.prefix + c.plain;
        if (entry.size() > name_width(route)) continue;  // the record has no room for it
        SCOPED_TRACE(c.label + (route == Route::kLib ? ", LIB entry " : ", SGS.D entry ") + entry);
        const std::string opened = c.opened(entry);
        const std::string plain_opened = c.opened(c.plain);
        expect_refused(archive(route, entry, c), c.residents, c.buffer, opened,
                       form.leads_up ? plain_opened : "");
      }
    }
  }
}

// The sample file a PMD song asks for is a record of game data too, looked up by plain
// name in the current directory: a name with a directory or a drive is not found there,
// and nothing by it is opened or even looked up.
TEST(GameDataNames, PmdSampleNamedByAPathIsNotFound) {
  std::vector<PathForm> forms(std::begin(kForms), std::end(kForms));
  forms.push_back({"down", "sub\\", false});
  forms.push_back({"down by slash", "sub/", false});
  for (const PathForm& form : forms) {
    const std::string request = form.prefix + "voice.pps";
    SCOPED_TRACE(request);
    const std::string decoy = form.leads_up ? "voice.pps" : "game/sub/voice.pps";
    expect_refused(lib_archive({{"SONG.M", pmd_song_asking_for(request)}}), {"pmd", "pps"}, false,
                   request, decoy, Ending{6, red("要求された " + request + " が見つかりません")},
                   "voice.pps");
  }
}

// The user's own argument may be any path, and a companion named after it lies beside it:
// those rows open it there and play.
TEST(GameDataNames, TheUsersPathOpensItsCompanions) {
  struct Case {
    std::string label, arg;
    std::vector<std::pair<std::string, Bytes>> files;  // below the game directory
    std::vector<std::string> residents;
    bool buffer;  // taviksp resident
  };
  const Bytes pmd = pmd_song(300, 4);
  const AllbgmPair allbgm = allbgm_pair({{"SONG", fmp_filler(80, 5)}});
  const ItourFiles itour = itour_archive({{"FPSONG1", "M", pmd}});
  const DiskArchive disk = disk_archive({{"BATTLE", pmd_ffe5ff(pmd, true)}, {"END", Bytes(30)}});
  const Case cases[] = {
      {"row 15",
       "sub\\allbgm.hed",
       {{"allbgm.hed", allbgm.index}, {"allbgm.dat", allbgm.data}},
       {"fmp3"},
       true},
      {"row 18", "sub\\a.hfm", {{"a.hfm", fmp3_tree(fmp_filler(300, 6))}}, {"fmp3"}, true},
      {"row 38",
       "sub\\disk_1.cat",
       {{"disk_1.cat", disk.cat}, {"disk_1.lib", disk.lib}},
       {"pmd"},
       false},
      {"row 44",
       "sub\\itour_a.idf",
       {{"itour_a.idf", itour.idf}, {"itour_a.fsp", itour.fsp}},
       {"pmd"},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    World w;
    for (const std::string& r : c.residents) w.load(r);
    if (c.buffer) {
      ASSERT_EQ(w.taviksp({"65520"}).code, 0);
    }
    std::filesystem::create_directories(w.dir() / "game" / "sub");
    for (const auto& [name, bytes] : c.files) w.write_file("game/sub/" + name, bytes);
    std::filesystem::current_path(w.dir() / "game");
    const RunResult r = w.tavik({c.arg, "1"});
    std::filesystem::current_path(w.dir());
    EXPECT_EQ(r.code, 0) << r.out;
  }
}

}  // namespace
}  // namespace tavik::test
