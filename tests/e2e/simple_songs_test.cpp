// Each driver takes a simple song, through the built programs: the rows of
// tests/support/simple_songs.h with taviksp and the stand-ins made resident by the tools,
// the calls from `tavikbox calls --json`, the holder from `tavikbox status --json` and
// what it holds from `tavikbox dump`.
#include "tests/support/simple_songs.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/support/box_expect.h"
#include "tests/support/tools.h"

namespace tavik::test {
namespace {

// One call as `tavikbox calls --json` lists it.
CallRecord call_of(const nlohmann::json& j) {
  auto regs = [](const nlohmann::json& r) {
    Regs out;
    out.ax = r.at("ax").get<uint16_t>();
    out.bx = r.at("bx").get<uint16_t>();
    out.cx = r.at("cx").get<uint16_t>();
    out.dx = r.at("dx").get<uint16_t>();
    out.si = r.at("si").get<uint16_t>();
    out.di = r.at("di").get<uint16_t>();
    out.ds = r.at("ds").get<uint16_t>();
    out.es = r.at("es").get<uint16_t>();
    return out;
  };
  CallRecord c;
  c.int_no = j.at("int").get<uint8_t>();
  c.in = regs(j.at("in"));
  c.out = regs(j.at("out"));
  return c;
}

// `tavikbox load NAME --OPTION VALUE...` (a flag for an empty value).
std::vector<std::string> load_args(const FixtureStandin& s) {
  std::vector<std::string> args = {s.name};
  for (const auto& [key, value] : s.options) {
    args.push_back("--" + key);
    if (!value.empty()) args.push_back(value);
  }
  return args;
}

class SimpleSongThroughTheTools : public ::testing::TestWithParam<SimpleSong> {};

TEST_P(SimpleSongThroughTheTools, DriverTakesTheSong) {
  const SimpleSong& row = GetParam();
  const BuiltSong built = row.build();
  Tools t;
  for (const FixtureStandin& s : row.standins) box_load(t, load_args(s));
  if (!row.buffer.empty()) {
    ASSERT_EQ(t.taviksp({row.buffer}).code, 0);
  }
  t.write_file(row.file, built.file);
  for (const auto& [name, bytes] : built.companions) t.write_file(name, bytes);
  std::vector<std::string> args = {row.typed.empty() ? row.file : row.typed};
  args.insert(args.end(), row.args.begin(), row.args.end());
  const ProcessResult r = t.tavik(args);

  SeenRun seen;
  seen.code = r.code;
  seen.out = r.out;
  for (const auto& c : box_calls(t)) seen.calls.push_back(call_of(c));
  const nlohmann::json holder = box_resident(t, row.holder);
  ASSERT_FALSE(holder.is_null()) << row.holder << " is not resident";
  seen.state = holder.at("state").get<std::string>();
  if (!holder.at("file").is_null()) seen.file = holder.at("file").get<std::string>();
  seen.cut = holder.at("cut").get<bool>();
  seen.song = box_dump(t, row.holder);
  EXPECT_EQ(holder.at("bytes").get<size_t>(), seen.song.size());
  expect_simple_song(row, built, seen);
}

INSTANTIATE_TEST_SUITE_P(Drivers, SimpleSongThroughTheTools, ::testing::ValuesIn(simple_songs()),
                         [](const auto& info) { return simple_song_name(info.param); });

}  // namespace
}  // namespace tavik::test
