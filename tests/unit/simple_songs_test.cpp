// Each driver takes a simple song, in process: the rows of tests/support/simple_songs.h
// run in an in-process machine, where the test also sees the holder's buffer, its other
// data and the guest memory the calls point at.
#include "tests/support/simple_songs.h"

#include <gtest/gtest.h>

#include "tests/support/world.h"

namespace tavik::test {
namespace {

class SimpleSongInProcess : public ::testing::TestWithParam<SimpleSong> {};

TEST_P(SimpleSongInProcess, DriverTakesTheSong) {
  const SimpleSong& row = GetParam();
  const BuiltSong built = row.build();
  World w;
  for (const FixtureStandin& s : row.standins) w.load(s.name, s.options);
  if (!row.buffer.empty()) {
    ASSERT_EQ(w.taviksp({row.buffer}).code, 0);
  }
  w.write_file(row.file, built.file);
  for (const auto& [name, bytes] : built.companions) w.write_file(name, bytes);
  std::vector<std::string> args = {row.typed.empty() ? row.file : row.typed};
  args.insert(args.end(), row.args.begin(), row.args.end());
  const RunResult r = w.tavik(args);

  const ResidentRecord& rec = w.record(row.holder);
  SeenRun seen;
  seen.code = r.code;
  seen.out = r.out;
  seen.calls = w.machine.call_log;
  seen.state = resident_state_name(rec.state);
  seen.song = rec.song;
  seen.file = rec.file;
  seen.cut = rec.cut;
  seen.holder_buffer = rec.buffer_segment;
  seen.extras = rec.extras;
  seen.read_cstring = [&](FarPtr at) { return w.machine.mem.read_cstring(at); };
  expect_simple_song(row, built, seen);
}

INSTANTIATE_TEST_SUITE_P(Drivers, SimpleSongInProcess, ::testing::ValuesIn(simple_songs()),
                         [](const auto& info) { return simple_song_name(info.param); });

}  // namespace
}  // namespace tavik::test
