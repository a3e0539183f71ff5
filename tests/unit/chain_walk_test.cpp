// The whole chain: for every row, a game file that the row takes and no row before it,
// seen by the recognisers themselves and by a run of the player with the row's driver
// resident.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <string>

#include "machine/kernel/program.h"
#include "player/front/entry.h"
#include "player/handlers/chain.h"
#include "player/handlers/common_steps.h"
#include "tests/builders/chain_fixtures.h"
#include "tests/support/world.h"

namespace tavik::test {
namespace {

// The first row whose recogniser accepts the file named by the program's first argument,
// with the player's state as its entry leaves it; 0 when none does.
int g_first_row = 0;

void first_row_main(Program& program) {
  Player p(program);
  std::string name = program.args.at(1);
  lower_case_in_place(name);
  p.st.file_name = FileName::users_argument(name);
  const std::optional<uint16_t> handle = p.machine().dos.open(name);
  if (!handle) p.exit(6);
  p.st.file_handle = *handle;
  p.st.data_length = p.machine().dos.file_length(*handle).value_or(0);
  g_first_row = 0;
  for (const ChainRow& row : handler_chain()) {
    if (row.recognise != nullptr && row.recognise(p)) {
      g_first_row = row.number;
      break;
    }
  }
  p.exit(0);
}

void write_fixture(World& w, const ChainFixture& f) {
  w.write_file(f.name, f.bytes);
  for (const auto& [name, bytes] : f.companions) w.write_file(name, bytes);
}

// The driver named by the first driver message of a run's output (CP932, ASCII here).
std::string first_named_driver(const std::string& out) {
  const std::string samples = sj("PDR.COM / PPSDRV.COM のサンプリングデータを確認しました");
  const std::string data = sj(" のシーケンスデータを確認しました");
  const size_t s = out.find(samples);
  const size_t d = out.find(data);
  if (s != std::string::npos && (d == std::string::npos || s < d)) return "PDR.COM / PPSDRV.COM";
  if (d == std::string::npos) return "";
  const size_t start = out.rfind("\x1b[32m", d);
  return start == std::string::npos ? "" : out.substr(start + 5, d - start - 5);
}

TEST(ChainWalk, EveryRowHasItsFixture) {
  std::vector<int> rows;
  for (const ChainFixture& f : chain_fixtures()) rows.push_back(f.row);
  std::vector<int> expected;
  for (const ChainRow& row : handler_chain()) expected.push_back(row.number);
  EXPECT_EQ(rows, expected);
}

// One test per row, so that a row can be run and reported alone.
class ChainRowTest : public ::testing::TestWithParam<ChainFixture> {};

TEST_P(ChainRowTest, FileIsTakenByItsRowAndPlays) {
  const ChainFixture& f = GetParam();
  World w;
  write_fixture(w, f);
  ASSERT_EQ(run_program(w.machine, "TAVIK", {"TAVIK", f.name}, first_row_main, nullptr), 0);
  EXPECT_EQ(g_first_row, f.row);

  for (const FixtureStandin& s : f.standins) w.load(s.name, s.options);
  if (f.taviksp) {
    ASSERT_EQ(w.taviksp({"65520"}).code, 0);
  }
  std::vector<std::string> args = {"TAVIK", f.name};
  if (f.song != 0) args.push_back(std::to_string(f.song));
  RunResult r;
  PlayerReport report;
  r.code = run_tavik(w.machine, args, report, &r.out);
  EXPECT_EQ(r.code, f.code) << r.out;
  EXPECT_EQ(first_named_driver(r.out), f.driver) << r.out;
  // The report tells what the console shows: the driver, and the row that took the file
  // first.
  EXPECT_EQ(report.driver, f.driver);
  ASSERT_FALSE(report.rows.empty());
  EXPECT_EQ(report.rows.front(), f.row);
  if (!f.holder.empty()) {
    EXPECT_FALSE(w.record(f.holder).song.empty());
  }
}

// "Row07_song_md": the row's number and its file's name, in the characters a test name
// may hold.
std::string row_test_name(const ::testing::TestParamInfo<ChainFixture>& info) {
  char number[8];
  std::snprintf(number, sizeof number, "Row%02d_", info.param.row);
  std::string name = number;
  for (const char c : info.param.name)
    name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

}  // namespace

// How a row is shown in a report (found by argument-dependent lookup).
void PrintTo(const ChainFixture& f, std::ostream* os) {
  *os << "row " << f.row << " " << f.name;
}

namespace {

INSTANTIATE_TEST_SUITE_P(ChainWalk, ChainRowTest, ::testing::ValuesIn(chain_fixtures()),
                         row_test_name);

}  // namespace
}  // namespace tavik::test
