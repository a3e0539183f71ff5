// The arithmetic a render that is followed as it plays relies on: the loops played by a
// sample (counted ends first, then the loop's length), and the rest of a plan after a
// stretch rendered without it.
#include <gtest/gtest.h>

#include "box/song_length.h"

namespace tavik {
namespace {

TEST(BoxSongPlan, LoopsPlayedByASample) {
  SongLength counted{.kind = SongLength::Kind::kLoops, .intro = 100, .loop = 50};
  counted.loop_ends = {150, 201};  // the driver's second loop a little longer
  const SongLength stream{.kind = SongLength::Kind::kLoops, .intro = 100, .loop = 50};
  const SongLength ends{.kind = SongLength::Kind::kEnds, .intro = 100};
  const struct {
    const SongLength& length;
    uint64_t sample;
    uint64_t played;
  } cases[] = {
      {counted, 0, 0},   {counted, 149, 0}, {counted, 150, 1},  {counted, 200, 1},
      {counted, 201, 2}, {counted, 250, 2}, {counted, 251, 3},  {stream, 99, 0},
      {stream, 149, 0},  {stream, 150, 1},  {stream, 1100, 20}, {ends, 5000, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(loops_played(c.length, c.sample), c.played) << c.sample;
    // The same ends as a render's plan takes them.
    if (c.played > 0) {
      EXPECT_LE(loops_end(c.length, static_cast<unsigned>(c.played)), c.sample);
    }
  }
}

TEST(BoxSongPlan, ThePlanAfterAStretchRenderedWithoutIt) {
  RenderPlan looping{.end = 1000, .fade_start = 800, .fade = 200, .note = "a line"};
  RenderPlan after = plan_after(looping, 300);
  EXPECT_EQ(after.end, 700u);
  EXPECT_EQ(after.fade_start, 500u);
  EXPECT_EQ(after.fade, 200u);
  EXPECT_EQ(after.note, "");  // said once, for the whole plan
  // Past the fade's start, what is left fades out.
  after = plan_after(looping, 900);
  EXPECT_EQ(after.end, 100u);
  EXPECT_EQ(after.fade_start, 0u);
  EXPECT_EQ(after.fade, 100u);
  // Past the end, nothing is left.
  EXPECT_EQ(plan_after(looping, 1200).end, 0u);

  const RenderPlan ends{.end = 1000,
                        .fade_start = 900,
                        .fade = 100,
                        .until_silent = true,
                        .release_from = 400,
                        .trim_silence = true};
  after = plan_after(ends, 300);
  EXPECT_TRUE(after.until_silent);
  EXPECT_TRUE(after.trim_silence);
  EXPECT_EQ(after.release_from, 100u);
  EXPECT_EQ(plan_after(ends, 500).release_from, 0u);
}

}  // namespace
}  // namespace tavik
