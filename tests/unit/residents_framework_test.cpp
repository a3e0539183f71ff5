// Making a stand-in resident and removing it, and what it records when it takes a song.
#include <gtest/gtest.h>

#include "machine/dos/dos.h"
#include "residents/standin.h"
#include "tests/support/world.h"

namespace tavik::test {
namespace {

struct ArenaRow {
  uint16_t segment, owner, paragraphs;
  bool operator==(const ArenaRow&) const = default;
};

std::vector<ArenaRow> arena(const Machine& m) {
  std::vector<ArenaRow> rows;
  for (const McbInfo& b : m.dos.arena()) rows.push_back({b.segment, b.owner, b.paragraphs});
  return rows;
}

TEST(StandinLoad, OwnBlockBufferVectorAndRoutine) {
  World w{{"pmd", {{"buffer", "1000"}}}};
  const ResidentRecord& rec = w.record("pmd");
  Machine& m = w.machine;

  auto own = m.dos.block_of(rec.segment);
  ASSERT_TRUE(own);
  EXPECT_EQ(own->owner, rec.segment);
  EXPECT_EQ(own->name, "PMD");
  EXPECT_EQ(m.mem.read16(FarPtr(rec.segment, 0)), 0x20CD);  // INT 20h, as a PSP starts

  auto buffer = m.dos.block_of(rec.buffer_segment);
  ASSERT_TRUE(buffer);
  EXPECT_EQ(buffer->owner, rec.segment);
  EXPECT_EQ(buffer->requested_bytes, 1000u);
  EXPECT_EQ(rec.buffer_bytes, 1000u);

  EXPECT_EQ(m.vector(0x60), FarPtr(rec.segment, 0x0200));
  const RoutineRef* routine = m.routine_at(FarPtr(rec.segment, 0x0200).linear());
  ASSERT_NE(routine, nullptr);
  EXPECT_EQ(routine->kind, "standin");
  EXPECT_EQ(routine->instance, rec.segment);
  EXPECT_EQ(rec.vectors, std::vector<uint8_t>{0x60});
}

TEST(StandinLoad, DriversThatPlayFromTavikspHaveNoBuffer) {
  World w{"mmdr", "nax"};
  EXPECT_EQ(w.record("mmdr").buffer_segment, 0);
  EXPECT_EQ(w.record("nax").buffer_segment, 0);
  World own;
  own.load("nax", {{"own-buffer", ""}, {"buffer", "4096"}});
  EXPECT_NE(own.record("nax").buffer_segment, 0);
  EXPECT_EQ(own.record("nax").buffer_bytes, 4096u);
}

TEST(StandinLoad, TakenVectorIsRefusedAndNothingChanges) {
  World w{"pmd"};
  const auto before = arena(w.machine);
  const FarPtr vector = w.machine.vector(0x60);

  std::string error = load_standin(w.machine, *find_standin("fmx"), {});
  EXPECT_NE(error.find("60h"), std::string::npos) << error;
  EXPECT_NE(error.find("pmd"), std::string::npos) << error;
  EXPECT_EQ(arena(w.machine), before);
  EXPECT_EQ(w.machine.vector(0x60), vector);
  EXPECT_EQ(w.machine.residents.count("fmx"), 0u);

  // Anything but the IRET stub counts as taken, whoever set it.
  w.machine.set_vector(0x7F, FarPtr(0x1234, 0x0010));
  EXPECT_NE(load_standin(w.machine, *find_standin("fplay"), {}).find("7Fh"), std::string::npos);
  EXPECT_NE(load_standin(w.machine, *find_standin("pmd"), {}), "");  // already resident
}

TEST(StandinUnload, RestoresVectorsAndFreesMemory) {
  World w;
  const auto before = arena(w.machine);
  w.load("bgmdrv", {{"vector", "68"}});
  w.load("pmd", {{"buffer", "300"}});
  const uint16_t pmd_seg = w.record("pmd").segment;

  EXPECT_EQ(unload_standin(w.machine, "bgmdrv"), "");
  EXPECT_EQ(unload_standin(w.machine, "pmd"), "");
  EXPECT_EQ(arena(w.machine), before);
  EXPECT_EQ(w.machine.vector(0x68), kIretStub);
  EXPECT_EQ(w.machine.vector(0x60), kIretStub);
  EXPECT_EQ(w.machine.routine_at(FarPtr(pmd_seg, 0x0200).linear()), nullptr);
  EXPECT_TRUE(w.machine.residents.empty());
  EXPECT_NE(unload_standin(w.machine, "pmd"), "");
}

TEST(StandinUnload, LeavesAVectorThatNoLongerPointsAtIt) {
  World w{"hmm"};
  w.machine.set_vector(0x62, FarPtr(0x2345, 0x0001));
  EXPECT_EQ(unload_standin(w.machine, "hmm"), "");
  EXPECT_EQ(w.machine.vector(0x62), FarPtr(0x2345, 0x0001));
}

// A song taken from memory: up to the last byte written since its first stop command of
// the run, else to
// the end of the block as its owner asked for it; at most the buffer size.
class TakeSong : public ::testing::Test {
 protected:
  void load(std::map<std::string, std::string> options = {}) {
    w.load("pmd", options);
    def = find_standin("pmd");
    ++w.machine.run_serial;  // as inside a program run
  }
  StandinContext context() {
    return StandinContext{w.machine, w.machine.residents.at("pmd"), *def};
  }
  // A block of `asked` bytes that some program owns, filled with a pattern (untracked,
  // as if written in an earlier run).
  FarPtr program_block(uint32_t asked) {
    auto seg = w.machine.dos.allocate(static_cast<uint16_t>((asked + 15) / 16), 0x0999, asked);
    EXPECT_TRUE(seg);
    std::vector<uint8_t> pattern(asked);
    for (size_t i = 0; i < asked; ++i) pattern[i] = static_cast<uint8_t>(i * 7 + 1);
    w.machine.mem.write_block_untracked(FarPtr(*seg, 0), pattern);
    return FarPtr(*seg, 0);
  }
  World w;
  const StandinDef* def = nullptr;
};

TEST_F(TakeSong, UpToTheLastByteWrittenSinceTheStop) {
  load();
  StandinContext c = context();
  const FarPtr buffer = c.buffer();
  const std::vector<uint8_t> old(200, 0xEE);
  w.machine.mem.write_block(buffer, old);  // before the stop: not this song
  c.stopped();
  const std::vector<uint8_t> song = {1, 2, 3, 4, 5};
  w.machine.mem.write_block(buffer, song);
  c.stopped();  // stopped again in the same run (before a sample file is copied)
  c.take_song_at(buffer);
  EXPECT_EQ(w.record("pmd").song, song);
  EXPECT_FALSE(w.record("pmd").cut);

  c.take_song_at(buffer, 3u);  // a length the driver knows
  EXPECT_EQ(w.record("pmd").song, std::vector<uint8_t>({1, 2, 3}));
}

TEST_F(TakeSong, WithoutAStopInThisRunTheBlockAsAsked) {
  load({{"buffer", "4000"}});
  StandinContext c = context();
  const FarPtr block = program_block(100);
  c.stopped();
  ++w.machine.run_serial;  // a later run: its own stop moment no longer counts
  w.machine.mem.clear_journal();
  c.take_song_at(block);
  EXPECT_EQ(w.record("pmd").song, w.machine.mem.read_vector(block, 100));
  // It copied the song into its own buffer during the call.
  EXPECT_EQ(w.machine.mem.read_vector(c.buffer(), 100), w.record("pmd").song);
}

TEST_F(TakeSong, CutAtItsBufferSize) {
  load({{"buffer", "64"}});
  StandinContext c = context();
  const FarPtr block = program_block(500);
  c.take_song_at(block);
  EXPECT_EQ(w.record("pmd").song, w.machine.mem.read_vector(block, 64));
  EXPECT_TRUE(w.record("pmd").cut);

  c.take_song_bytes(block, 64);
  EXPECT_FALSE(w.record("pmd").cut);
  c.take_song_bytes(block, 65);
  EXPECT_TRUE(w.record("pmd").cut);
  EXPECT_EQ(w.record("pmd").song.size(), 64u);
}

TEST_F(TakeSong, FromAFileByName) {
  load({{"buffer", "10"}});
  StandinContext c = context();
  w.write_file("SONG.DAT", {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 42, 43});
  ASSERT_TRUE(c.take_song_file("song.dat"));  // DOS names match regardless of case
  EXPECT_EQ(w.record("pmd").song, std::vector<uint8_t>({9, 8, 7, 6, 5, 4, 3, 2, 1, 0}));
  EXPECT_TRUE(w.record("pmd").cut);
  EXPECT_EQ(w.record("pmd").file, "song.dat");

  EXPECT_FALSE(c.take_song_file("none.dat"));
  EXPECT_EQ(w.record("pmd").file, "song.dat");  // what it held stays
}

}  // namespace
}  // namespace tavik::test
