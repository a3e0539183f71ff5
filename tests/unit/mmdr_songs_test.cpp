// MMDR.COM songs (rows 5 and 7): the version probes, the readiness calls, the unpack into
// the taviksp buffer by version and name, and the start with the buffer in DX:SI.
#include <gtest/gtest.h>

#include "tests/builders/mmdr.h"
#include "tests/unit/play6_test_util.h"

namespace tavik::test {
namespace {

using namespace p6;

constexpr uint8_t kMmdr = 0x7E;

std::map<std::string, std::string> mmdr_options(int version, int answer = 1) {
  return {{"version", version == 11 ? "1.1" : "1.2"}, {"answer", std::to_string(answer)}};
}

std::string mmdr_name(int version) {
  return version == 11 ? "MMDR.COM(v1.1)" : "MMDR.COM(v1.2)";
}

// A v1.2 file without ".md" in its name is not unpacked: the driver starts on the buffer
// as an earlier run left it.
TEST(MmdrSong, V12WithoutMdNameStartsOnTheBufferAsItWas) {
  World w{{"mmdr", mmdr_options(12)}, taviksp_buffer()};
  const MmdrSong first = mmdr_song(12, 300, 1);
  ASSERT_EQ(w.play("first.md", first.file).code, 0);

  const RunResult r = w.play("other.dat", mmdr_song(12, 900, 2).file);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, banner() + found_lines("MMDR.COM(v1.2)") + buffer_line() + "\n");
  EXPECT_EQ(ax_of(calls_on(w.machine, kMmdr)), (std::vector<int>{0x0004, 0x0002}));
  const ResidentRecord& rec = w.record("mmdr");
  EXPECT_EQ(rec.state, "playing");
  ASSERT_GE(rec.song.size(), first.unpacked.size());
  EXPECT_TRUE(std::equal(first.unpacked.begin(), first.unpacked.end(), rec.song.begin()));
}

// The readiness calls stop at the first AL = 01h and come before the service check.
TEST(MmdrSong, ReadinessCallsThenTheServiceCheck) {
  struct Case {
    int answer;
    std::vector<int> ax;
    std::vector<int> dx;
  };
  const Case cases[] = {{1, {0x0004}, {0}},
                        {0, {0x0004, 0x0000, 0x0000}, {0, 0, 1}},
                        {2, {0x0004, 0x0000, 0x0000}, {0, 0, 1}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    World w{{"mmdr", mmdr_options(11, c.answer)}};
    const RunResult r = w.play("song.mdr", mmdr_song(11).file);
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(r.out, banner() + found_lines("MMDR.COM(v1.1)") + need_buffer_line());
    const std::vector<CallRecord> calls = calls_on(w.machine, kMmdr);
    EXPECT_EQ(ax_of(calls), c.ax);
    std::vector<int> dx;
    for (const CallRecord& call : calls) dx.push_back(call.in.dx);
    EXPECT_EQ(dx, c.dx);
  }
}

TEST(MmdrSong, DriverOfTheOtherVersionOrNoneIsRefused) {
  struct Case {
    int song_version;
    int driver_version;  // 0: none
  };
  for (const Case& c : {Case{11, 12}, Case{11, 0}, Case{12, 11}, Case{12, 0}}) {
    SCOPED_TRACE(std::to_string(c.song_version) + " on " + std::to_string(c.driver_version));
    World w;
    if (c.driver_version != 0) w.load("mmdr", mmdr_options(c.driver_version));
    ASSERT_EQ(w.taviksp({"65520"}).code, 0);
    const RunResult r = w.play("song.md", mmdr_song(c.song_version).file);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.out, banner() + missing_lines(mmdr_name(c.song_version)));
    EXPECT_TRUE(calls_on(w.machine, kMmdr).empty());
  }
}

// The size check runs on the unpacked size, after the transfer report and before any
// byte reaches the buffer.
TEST(MmdrSong, BufferSmallerThanTheSong) {
  World w{{"mmdr", mmdr_options(11)}, taviksp_buffer("256")};
  const MmdrSong song = mmdr_song(11, 400);
  const RunResult r = w.play("song.mdr", song.file);
  EXPECT_EQ(r.code, 4);
  EXPECT_EQ(r.out, banner() + found_lines("MMDR.COM(v1.1)") + buffer_line() + "\n" +
                       transfer_line("song.mdr", song.file.size()) +
                       too_small_line(static_cast<unsigned>(song.unpacked.size())));
  EXPECT_EQ(ax_of(calls_on(w.machine, kMmdr)), (std::vector<int>{0x0004, 0x0000, 0x0003}));
}

}  // namespace
}  // namespace tavik::test
