// Damaged data for rows 1 to 4 and 42 to 49: every fixture cut short, and memo pointers
// that lead out of the driver's buffer. Nothing may crash; every run ends with one of the
// player's exit codes.
#include <gtest/gtest.h>

#include <set>

#include "tests/builders/bytes.h"
#include "tests/builders/fmp.h"
#include "tests/builders/pmd.h"
#include "tests/support/world.h"
#include "tests/unit/pmd_test_util.h"

namespace tavik::test {
namespace {

TEST(PmdDamaged, CutFilesEndCleanly) {
  PmdSongLayout layout;
  layout.memos = pmd_memos("voice.pps", {"T"});
  const auto song = pmd_song(layout);
  FmpSongLayout fmp;
  fmp.comment = fmp_comment({"a", "b"});
  const ItourFiles itour = itour_archive({{"FPA", "M", song}, {"FPB", "M", song}});
  struct Fixture {
    std::string name;
    std::vector<uint8_t> file;
    std::vector<std::string> number;
  };
  const Fixture fixtures[] = {
      {"bank.pmd", pmd_packed_bank({song, song}).file, {"2"}},
      {"bank.m", pmd_plain_bank({song, song}).file, {"2"}},
      {"song.m", song, {}},
      {"song.lz", pmd_elz0(song), {}},
      {"song.lz", pmd_lz1a(song), {}},
      {"song.lz", pmd_ffe5ff(song), {}},
      {"kit.pps", pps_packed(pps_samples(400)), {}},
      {"itour_a.idf", itour.idf, {"2"}},
      {"song.opi", fmp_song(fmp), {}},
      {"game.lib", lib_archive({{"A.M", song}, {"B.OPI", fmp_song(fmp)}}), {"2"}},
  };
  const std::set<int> codes = {0, 1, 2, 5, 6, 7, 9, 10, 11};
  for (const Fixture& f : fixtures) {
    World w{"pmd", "pps", "fmp"};
    w.write_file("itour_a.fsp", itour.fsp);
    w.write_file("voice.pps", pps_samples(100));
    for (size_t cut = 0; cut < f.file.size(); cut += cut < 48 ? 1 : 29) {
      SCOPED_TRACE(f.name + " cut at " + std::to_string(cut));
      w.write_file(f.name, std::vector<uint8_t>(f.file.begin(), f.file.begin() + cut));
      std::vector<std::string> args = {f.name};
      args.insert(args.end(), f.number.begin(), f.number.end());
      const RunResult r = w.tavik(args);
      EXPECT_TRUE(codes.count(r.code)) << r.code;
    }
  }
}

// A memo pointer that leads out of the buffer answers a null address, which ends the
// lines; so does a table pointer out of it.
TEST(PmdDamaged, MemoPointersOutsideTheBuffer) {
  PmdSongLayout layout;
  layout.memos = pmd_memos("", {"Title", "Composer"});
  const auto song = pmd_song(layout);
  const size_t voices = 1 + get16(song, 1 + 0x18);
  const size_t table = 1 + get16(song, voices - 4);
  struct Case {
    std::string what;
    size_t at;
    uint16_t value;
    std::vector<std::string> printed;
  };
  const Case cases[] = {
      {"as built", 0, 0, {"Title", "Composer"}},
      {"the composer's text", table + 2 * 4, 0xFFF0, {"Title"}},
      {"the table", voices - 4, 0xFFF8, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ByteWriter damaged{std::vector<uint8_t>(song)};
    if (c.at != 0) damaged.put16(c.at, c.value);
    World w{"pmd"};
    const RunResult r = w.play("song.m", damaged.data());
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, banner() + pmd_lines() + "\n" + transfer_line("song.m", song.size()) +
                         memo_block(c.printed));
  }
}

}  // namespace
}  // namespace tavik::test
