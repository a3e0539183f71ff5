// The itour_ index into its .fsp data file (row 44) and the .fsp file given directly
// (row 43).
#include <gtest/gtest.h>

#include "tests/builders/pmd.h"
#include "tests/support/world.h"
#include "tests/unit/pmd_test_util.h"

namespace tavik::test {
namespace {

// Members are initialised in declaration order, so both songs must stand before `files`, which is
// built from them. The order of the entries sets the song numbers the tests pass: 2 is FPSONG2, 3
// is BGM03.
struct Fixture {
  std::vector<uint8_t> first = pmd_song(180, 1);
  std::vector<uint8_t> second = pmd_song(260, 2);
  ItourFiles files = itour_archive({
      {"FPSONG1", "M", first},
      {"FPSONG2", "M", second},
      {"BGM03", "X", {0x41, 0x42, 0x43}},
  });
};

TEST(ItourIndex, EntryNamedFpAndMPlaysFromTheFspFile) {
  const Fixture f;
  World w{"pmd"};
  w.write_file("itour_a.fsp", f.files.fsp);
  const RunResult r = w.play("itour_a.idf", f.files.idf, {"2"});
  EXPECT_EQ(r.code, 0);
  // The transfer line carries the entry's name and extension, not the itour_a.idf of the command
  // line, and the size of that one entry.
  EXPECT_EQ(r.out, banner() + archive_line() + pmd_lines() + "\n" +
                       transfer_line("FPSONG2.M", f.second.size()));
  // The whole song is compared, so a wrong start or end in the .fsp file, with bytes of a
  // neighbouring entry taken in, fails here.
  EXPECT_EQ(w.record("pmd").song, f.second);
  EXPECT_EQ(w.record("pmd").state, "playing");
  EXPECT_EQ(w.record("pmd").file, "FPSONG2.M");
}

// Any other entry goes down the chain under its own name, with the .fsp file open; no
// later row takes this one.
TEST(ItourIndex, OtherEntryGoesDownTheChainUnderItsName) {
  const Fixture f;
  World w{"pmd"};
  w.write_file("itour_a.fsp", f.files.fsp);
  const RunResult r = w.play("itour_a.idf", f.files.idf, {"3"});
  // PMD is resident in this world, so code 1 stems from the entry and not from an absent driver.
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, banner() + archive_line() + unsupported_line("BGM03.X"));
}

TEST(ItourIndex, Failures) {
  const Fixture f;
  struct Case {
    std::string what;
    std::vector<uint8_t> idf;
    bool fsp;
    std::vector<std::string> number;
    std::string tail;
    int code;
  };
  // Five bytes hold no entry, so the range reads 1 to 0 and even song 1 ends with code 5. The last
  // case asks for song 1 of an intact index, which leaves the absent .fsp file as the only cause
  // of code 6.
  const Case cases[] = {
      // Four records close three entries: song 4 is not one.
      {"the last record", f.files.idf, true, {"4"}, range_line(1, 3), 5},
      {"no number", f.files.idf, true, {}, range_line(1, 3), 5},
      {"an index of less than one record", {1, 2, 3, 4, 5}, true, {"1"}, range_line(1, 0), 5},
      {"no .fsp file",
       f.files.idf,
       false,
       {"1"},
       red("同名のデータファイル *.fsp が見つかりません"),
       6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    World w{"pmd"};
    w.write_file("itour_a.idf", c.idf);
    if (c.fsp) w.write_file("itour_a.fsp", f.files.fsp);
    std::vector<std::string> args = {"itour_a.idf"};
    args.insert(args.end(), c.number.begin(), c.number.end());
    const RunResult r = w.tavik(args);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.out, banner() + archive_line() + c.tail);
    // The archive line is already out by then, but the resident driver must not have been called
    // at all.
    EXPECT_TRUE(calls_on(w.machine, 0x60).empty());
  }
}

TEST(FspData, GivenDirectlyAsksForTheIndex) {
  const Fixture f;
  // With no driver loaded and no .idf file written, code 7 depends on the .fsp file alone.
  World w;
  const RunResult r = w.play("itour_a.fsp", f.files.fsp);
  EXPECT_EQ(r.code, 7);
  EXPECT_EQ(r.out,
            banner() + archive_line() + green("分解情報ファイル *.idf を呼び出してください"));
}

}  // namespace
}  // namespace tavik::test
