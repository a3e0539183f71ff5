// The register-stream loop finder on made-up driver ticks: a loop is found where the
// writes repeat exactly for three periods, and not for a phrase played only twice, a
// period shorter than a second, or ticks that start no sound.
#include <gtest/gtest.h>

#include <vector>

#include "box/stream_loop.h"

namespace tavik {
namespace {

constexpr uint64_t kTick = 896;

// Each tick resets the timer flag and, for a note above 0, sets it and keys channel 1 on.
std::optional<StreamLoopFinder::Loop> find(const std::vector<int>& notes) {
  StreamLoopFinder f(0);
  for (size_t k = 0; k < notes.size(); ++k) {
    const uint64_t at = (k + 1) * kTick;
    f.add(at, 0, 0x27, 0x2A);
    if (notes[k] > 0) {
      f.add(at, 0, 0xA0, static_cast<uint8_t>(notes[k]));
      f.add(at, 0, 0x28, 0xF0);
    }
  }
  return f.found();
}

std::vector<int> run(int from, int count) {
  std::vector<int> v;
  for (int i = 0; i < count; ++i) v.push_back(from + i % 200);
  return v;
}

std::vector<int> joined(std::initializer_list<std::vector<int>> parts) {
  std::vector<int> v;
  for (const auto& p : parts) v.insert(v.end(), p.begin(), p.end());
  return v;
}

TEST(StreamLoopFinder, FindsALoopThatRepeatsAndNothingElse) {
  const std::vector<int> intro = run(1, 30), loop = run(40, 100);
  const auto found = find(joined({intro, loop, loop, loop, loop}));
  ASSERT_TRUE(found);
  EXPECT_EQ(found->start, (30 + 1) * kTick);
  EXPECT_EQ(found->period, 100 * kTick);

  // Seen only twice: a phrase played twice, then other music.
  EXPECT_FALSE(find(joined({intro, loop, loop, run(2, 300)})));
  // A period shorter than a second (62 ticks), however often it comes.
  const std::vector<int> riff = run(40, 20);
  EXPECT_FALSE(find(joined({riff, riff, riff, riff, riff, riff, riff, riff, riff, riff})));
  // Ticks that start no sound: a song that has ended.
  EXPECT_FALSE(find(joined({intro, std::vector<int>(1000, 0)})));
}

}  // namespace
}  // namespace tavik
