// MMD.COM songs: the plain song (row 41) with its title line, the packed "eLZ0" song
// (row 36), the newest-version probe, and the hint for a disk library given directly
// (row 37).
#include <gtest/gtest.h>

#include "machine/memory/memory.h"
#include "tests/builders/mmd.h"
#include "tests/builders/pmd.h"
#include "tests/support/world.h"
#include "tests/unit/mmd_test_util.h"

namespace tavik::test {
namespace {

TEST(MmdPlainSong, PlaysAndShowsItsTitle) {
  auto layout = [](std::string title, uint8_t kind = 0x01, uint8_t end = 0xF7) {
    MmdSongLayout s;
    s.title = std::move(title);
    s.kind = kind;
    s.end_mark = end;
    return s;
  };
  const std::string long_title(45, 'T');
  struct Case {
    const char* what;
    MmdSongLayout layout;
    std::string shown;  // the title line, or nothing
  };
  const Case cases[] = {
      {"title", layout("Opening"), mmd_title("Opening")},
      {"end mark FEh", layout("Ending", 0x01, 0xFE), mmd_title("Ending")},
      {"byte 2 is J", layout("Hidden", 0x4A), ""},
      {"byte 50h is 00h", layout(""), ""},
      {"title cut at 41 characters", layout(long_title), mmd_title(std::string(41, 'T'))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    World w{"mmd"};
    const auto song = mmd_song(c.layout);
    const RunResult r = w.play("song.mmd", song);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out,
              banner() + mmd_lines() + "\n" + transfer_line("song.mmd", song.size()) + c.shown);
    EXPECT_EQ(ax_of(calls_on(w.machine, 0x61)), kMmdCopyCalls);
    expect_mmd_holds(w, song);
  }
}

// The driver names no size with its buffer: a song larger than the memory that holds the
// buffer is copied only up to that memory's end, and what follows it stays whole.
TEST(MmdPlainSong, CopyStaysInsideTheDriversMemory) {
  World w{{"mmd", {{"buffer", "1000"}}}};
  const auto song = mmd_song("Large", 5000, 12);
  w.write_file("song.mmd", song);
  const auto arena_before = w.machine.dos.arena().size();
  const RunResult r = w.tavik({"song.mmd"});
  EXPECT_EQ(r.code, 0);
  // 1000 bytes take 63 paragraphs.
  EXPECT_EQ(r.out,
            banner() + mmd_lines() + "\n" + transfer_line("song.mmd", 1008) + mmd_title("Large"));
  const ResidentRecord& rec = w.record("mmd");
  EXPECT_EQ(rec.song, std::vector<uint8_t>(song.begin(), song.begin() + 1000));
  EXPECT_EQ(w.machine.dos.arena().size(), arena_before);
  EXPECT_TRUE(w.machine.dos.block_of(rec.buffer_segment).has_value());
}

// Data that misses one of the plain song's marks is not taken.
TEST(MmdPlainSong, NearMissesAreNotSupported) {
  const auto song = mmd_song("Near");
  struct Case {
    const char* what;
    size_t at;
    uint8_t value;
  };
  const Case cases[] = {
      {"byte 2 is 00h", 2, 0x00},
      {"byte 3 is not 00h", 3, 0x01},
      {"byte 4 is not 00h", 4, 0x01},
      {"last byte neither F7h nor FEh", song.size() - 1, 0xF8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    World w{"mmd"};
    auto file = song;
    file[c.at] = c.value;
    const RunResult r = w.play("song.mmd", file);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, banner() + unsupported_entry_line("song.mmd"));
    EXPECT_TRUE(calls_on(w.machine, 0x61).empty());
  }
}

// A driver without "MMD" at 0105h is not there; one without its name text at 0081h is too
// old. Neither gets a copy.
TEST(MmdProbe, MissingOrOlderDriverEndsBeforeAnyCopy) {
  enum class Driver { kNone, kOld, kNameTextOnly };
  struct Case {
    const char* what;
    Driver driver;
    int code;
    std::string line;
  };
  const Case cases[] = {
      {"not resident", Driver::kNone, 2, missing_line("MMD.COM")},
      {"older driver", Driver::kOld, 11, red("最新版の MMD.COM をご用意ください")},
      {"MMD at 0081h only", Driver::kNameTextOnly, 2, missing_line("MMD.COM")},
  };
  const auto song = mmd_song("Probe");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    World w;
    if (c.driver == Driver::kOld) w.load("mmd", {{"old", ""}});
    if (c.driver == Driver::kNameTextOnly) {
      w.load("mmd");
      const uint8_t blank[] = {0, 0, 0};
      w.machine.mem.write_block(FarPtr(w.record("mmd").segment, 0x0105), blank);
    }
    const RunResult r = w.play("song.mmd", song);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.out, banner() + data_line("MMD.COM") + c.line);
    EXPECT_TRUE(calls_on(w.machine, 0x61).empty());
    if (c.driver != Driver::kNone) {
      EXPECT_EQ(w.record("mmd").state, "idle");
    }
  }
}

TEST(MmdDiskLibrary, GivenDirectlyAsksForItsCatalogue) {
  World w{"mmd"};
  std::vector<uint8_t> lib = {'L', 'i', 'b', '0', 0, 0};
  lib.resize(300, 0x41);
  const RunResult r = w.play("disk_a.lib", lib, {"1"});
  EXPECT_EQ(r.code, 7);
  EXPECT_EQ(r.out,
            banner() + archive_line() + green("分解情報ファイル disk_*.cat を呼び出してください"));
  EXPECT_TRUE(calls_on(w.machine, 0x61).empty());
}

}  // namespace
}  // namespace tavik::test
