// The loading steps that every handler shares, run inside a player program.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "player/bufclient/buffer_client.h"
#include "player/handlers/chain.h"
#include "player/handlers/common_steps.h"
#include "tests/support/expect.h"
#include "tests/support/world.h"
#include "tests/unit/steps_player_run.h"

namespace tavik::test {
namespace {

// The bytes run 1, 8, 15 and so on modulo 256. As 7 is odd, no value repeats within 256 bytes, so
// a copy taken from the wrong offset cannot compare equal.
std::vector<uint8_t> counting(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 7 + 1);
  return v;
}

// Opens a file of the scratch directory as the song file.
void open_song(Player& p, std::string_view name) {
  // A failed ASSERT returns from this helper only: the handle stays unset and the calling body
  // runs on.
  const std::optional<uint16_t> h = p.machine().dos.open(name);
  ASSERT_TRUE(h.has_value()) << name;
  p.st.file_handle = *h;
}

// Fills every free block (owner 0) with A5h, so that zeros found later must have been written by
// the allocator. It goes one 16-byte paragraph at a time with offset 0, so a block over 64K needs
// no offset beyond 16 bits, and the 32-bit counter keeps the end of the block from wrapping.
void dirty_free_memory(Machine& m) {
  for (const McbInfo& b : m.dos.arena())
    if (b.owner == 0)
      for (uint32_t seg = b.segment; seg < uint32_t{b.segment} + b.paragraphs; ++seg)
        m.mem.fill_untracked(FarPtr(static_cast<uint16_t>(seg), 0), 16, 0xA5);
}

TEST(PeekFileByte, YieldsBytesInsideTheFileAndNoByteOutside) {
  World w;
  w.write_file("song.bin", {0x00, 0xD7, 0xFF, 0x41});
  struct Case {
    uint32_t pos;
    int value;
  };
  // 00h and FFh are ordinary data and must come back as such, distinct from kNoByte. Position 4 is
  // the first one past the end, and FFFFFFFFh checks that a huge position does not wrap back into
  // the file.
  const Case cases[] = {{0, 0x00},
                        {1, 0xD7},
                        {2, 0xFF},
                        {3, 0x41},
                        {4, kNoByte},
                        {1000, kNoByte},
                        {0xFFFFFFFF, kNoByte}};
  const RunResult r = run_player(w, [&](Player& p) {
    open_song(p, "song.bin");
    for (const Case& c : cases)
      EXPECT_EQ(peek_file_byte(p, p.st.file_handle, c.pos), c.value) << c.pos;
    close_song_file(p);
    EXPECT_EQ(peek_file_byte(p, p.st.file_handle, 0), kNoByte);  // no open file
  });
  EXPECT_EQ(r.code, 0);
}

TEST(TransferToDriver, IntoTheBufferMeasuresFirstThenStopsWithTheSizeInDs) {
  World w{"pmd", taviksp_buffer("100")};
  const std::vector<uint8_t> song = counting(90);
  w.write_file("song.bin", song);
  FarPtr buffer;
  int handle_after = 0;
  const RunResult r = run_player(w, [&](Player& p) {
    open_song(p, "song.bin");
    buffer = buffer_address(p);
    // The transfer also finishes with the song file: the handle in the player's state is -1
    // afterwards.
    transfer_to_driver(p, p.st.file_handle, 0, 90, buffer, "song.bin");
    handle_after = p.st.file_handle;
  });
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, transfer_line("song.bin", 90));
  EXPECT_EQ(w.machine.mem.read_vector(buffer, 90), song);
  EXPECT_EQ(handle_after, -1);

  const std::vector<CallRecord> calls = calls_besides_dos(w.machine);
  // The indexing below relies on this count, so it has to be an ASSERT. The order matters: the
  // measuring call, AX=0200h, must come before PMD is stopped, so that a song that does not fit
  // leaves the music playing.
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[1].int_no, 0x78);
  EXPECT_EQ(calls[1].in.ax, 0x0100);
  EXPECT_EQ(calls[2].in.ax, 0x0200);
  EXPECT_EQ(calls[3].int_no, 0x60);  // PMD's stop
  EXPECT_EQ(calls[3].in.ax, 0x0100);
  // DS counts 16-byte paragraphs: 6 * 16 = 96 bytes, enough for the 90 of the song.
  EXPECT_EQ(calls[3].in.ds, 6);
}

TEST(TransferToDriver, TooSmallBufferEndsBeforeAnythingIsStoppedOrCopied) {
  World w{"pmd", taviksp_buffer("100")};
  w.write_file("song.bin", counting(200));
  FarPtr buffer;
  const RunResult r = run_player(w, [&](Player& p) {
    open_song(p, "song.bin");
    buffer = buffer_address(p);
    // The size argument, not the 200-byte file, decides: 97 is one more than the 96 bytes
    // inspected below. The run ends inside this call with code 4.
    transfer_to_driver(p, p.st.file_handle, 0, 97, buffer, "song.bin");
  });
  EXPECT_EQ(r.code, 4);
  EXPECT_EQ(r.out, too_small_line(97));
  // The song's first byte is 1, so even a partial copy would show among these zeros.
  EXPECT_EQ(w.machine.mem.read_vector(buffer, 96), std::vector<uint8_t>(96, 0));
  for (const CallRecord& c : w.machine.call_log) EXPECT_NE(c.int_no, 0x60);
}

TEST(TransferToDriver, OtherDestinationsAreNotMeasuredAndShortReadsAreReported) {
  World w{taviksp_buffer("100")};
  const std::vector<uint8_t> file = counting(50);
  w.write_file("song.bin", file);
  FarPtr into;
  const RunResult r = run_player(w, [&](Player& p) {
    open_song(p, "song.bin");
    // Inside the buffer but not at its start: no size test, even though it is too long.
    into = buffer_address(p) + 1;
    // Reading starts at offset 10 of a 50-byte file, so only 40 of the 200 bytes asked for exist.
    // The printed line must give the 40 actually read, and the last argument is the text that line
    // starts with.
    transfer_to_driver(p, p.st.file_handle, 10, 200, into, "         : ");
  });
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, transfer_line("         : ", 40));
  EXPECT_EQ(w.machine.mem.read_vector(into, 40),
            std::vector<uint8_t>(file.begin() + 10, file.end()));
  for (const CallRecord& c : w.machine.call_log) EXPECT_NE(c.in.ax, 0x0200) << int{c.int_no};
}

TEST(FarAllocOrDie, BlocksAbove64KAreZeroThroughout) {
  World w;
  dirty_free_memory(w.machine);
  FarPtr block;
  const RunResult r = run_player(w, [&](Player& p) { block = far_alloc_or_die(p, 0x18000); });
  ASSERT_EQ(r.code, 0);
  ASSERT_FALSE(block.is_null());
  // A 16-bit offset reaches only 64K, so the 96K block is checked in two parts. Adding 1000h to
  // the segment moves on by 1000h * 16 = 10000h bytes, to where the remaining 8000h begin.
  const FarPtr second(static_cast<uint16_t>(block.seg + 0x1000), block.off);
  EXPECT_EQ(w.machine.mem.read_vector(block, 0x10000), std::vector<uint8_t>(0x10000, 0));
  EXPECT_EQ(w.machine.mem.read_vector(second, 0x8000), std::vector<uint8_t>(0x8000, 0));
}

TEST(AllocOrDie, ExhaustionEndsWithCode9) {
  // A0000h is 640K, all of conventional memory, and FFFFh is one byte short of a whole segment, so
  // neither heap can meet its request. Each body gets a fresh World because the failure ends the
  // run.
  const std::function<void(Player&)> bodies[] = {
      [](Player& p) { far_alloc_or_die(p, 0xA0000); },
      [](Player& p) { near_alloc_or_die(p, 0xFFFF); },
  };
  for (const auto& body : bodies) {
    World w;
    const RunResult r = run_player(w, body);
    EXPECT_EQ(r.code, 9);
    EXPECT_EQ(r.out, no_memory_line());
  }
}

TEST(NearAllocOrDie, ZeroFillsItsBlock) {
  World w;
  const RunResult r = run_player(w, [&](Player& p) {
    // Garbage where the near heap hands out its next block.
    const FarPtr first = near_alloc_or_die(p, 16);
    w.machine.mem.fill_untracked(first + 16, 0x1000, 0xA5);
    const FarPtr next = near_alloc_or_die(p, 64);
    EXPECT_EQ(w.machine.mem.read_vector(next, 64), std::vector<uint8_t>(64, 0));
  });
  EXPECT_EQ(r.code, 0);
}

TEST(CheckSongRange, OutsideTheBoundsEndsWithCode5) {
  struct Case {
    uint16_t n, low, high;
    int code;
  };
  // Both bounds are inclusive: 1 and 13 pass without output, while 0 and 14 end the run with a
  // message naming the bounds.
  for (const Case& c : {Case{0, 1, 13, 5}, Case{14, 1, 13, 5}, Case{1, 1, 13, 0},
                        Case{13, 1, 13, 0}, Case{65535, 1, 117, 5}}) {
    World w;
    const RunResult r = run_player(w, [&](Player& p) { check_song_range(p, c.n, c.low, c.high); });
    EXPECT_EQ(r.code, c.code) << c.n;
    EXPECT_EQ(r.out, c.code == 0 ? "" : range_line(c.low, c.high)) << c.n;
  }
}

// The one gate of every open by name: the user's argument may be any path; a name from
// game data opens only as a plain name in the current directory, and any other ends the
// run with the not-supported message for that name.
TEST(OpenIntoHandle, GameDataOpensOnlyAsAPlainName) {
  struct Case {
    std::string name;
    bool users;
    int code;     // 0: the run goes on
    bool opened;  // when it goes on
  };
  // A refused name ends the run with code 1. A plain name that is merely missing does not: the
  // open returns false, nothing is printed and the caller goes on.
  const Case cases[] = {
      {"tone.dat", false, 0, true},
      {"missing.dat", false, 0, false},
      {"./tone.dat", false, 1, false},
      {".\\tone.dat", false, 1, false},
      {"C:tone.dat", false, 1, false},
      {"c:\\tone.dat", false, 1, false},
      {"sub/tone.dat", false, 1, false},
      {"..\\tone.dat", false, 1, false},
      {".", false, 1, false},
      {"..", false, 1, false},
      {"", false, 1, false},
      {"./tone.dat", true, 0, true},
      {"sub\\tone.dat", true, 0, true},
      {"missing.dat", true, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + (c.users ? " (argument)" : " (game data)"));
    World w;
    w.write_file("tone.dat", {1, 2, 3});
    // The file in the subdirectory really exists, so "sub/tone.dat" from game data is refused for
    // its form and not because nothing is there. The same path opens as the user's argument.
    std::filesystem::create_directories(w.dir() / "sub");
    w.write_file("sub/tone.dat", {1, 2, 3});
    const FileName name = c.users ? FileName::users_argument(c.name) : FileName::game_data(c.name);
    const RunResult r = run_player(w, [&](Player& p) {
      // 77 is a marker: a failed open must leave the stored handle as it was. For refused names
      // the call does not return, so the checks after it run only in the rows with code 0.
      p.st.file_handle = 77;
      EXPECT_EQ(open_into_handle(p, name), c.opened);
      if (c.opened) {
        // Byte 2 of the file is 3, which shows that the new handle was stored and is readable.
        EXPECT_EQ(peek_file_byte(p, p.st.file_handle, 2), 3);
      } else {
        EXPECT_EQ(p.st.file_handle, 77);
      }
    });
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.out, c.code == 1 ? unsupported_line(c.name) : "");
  }
}

// A name built from another keeps its source.
TEST(FileName, DerivedNameKeepsItsSource) {
  EXPECT_TRUE(FileName::users_argument("c:\\g\\a.hed").derived("c:\\g\\a.dat").is_users_argument());
  EXPECT_FALSE(FileName::game_data("a.hed").derived("a.dat").is_users_argument());
  // A default-constructed name does not count as the user's argument.
  EXPECT_FALSE(FileName().is_users_argument());
}

TEST(NameHas, IsACaseSensitiveSubstringTest) {
  World w;
  const RunResult r = run_player(w, [&](Player& p) {
    // The match may fall anywhere, so ".bgm" is found although the name ends in ".bak". ".bgmx"
    // fails because a dot follows ".bgm" here.
    p.st.file_name = FileName::users_argument("bgm01.bgm.bak");
    EXPECT_TRUE(name_has(p, ".bgm"));
    EXPECT_TRUE(name_has(p, "bgm0"));
    EXPECT_FALSE(name_has(p, ".BGM"));
    EXPECT_FALSE(name_has(p, ".bgmx"));
  });
  EXPECT_EQ(r.code, 0);
}

TEST(HandlerChain, RowsStandInRowNumberOrderWithBothSteps) {
  int last = 0;
  for (const ChainRow& row : handler_chain()) {
    // Strictly greater, starting from 0, also rules out duplicates and numbers below 1. Gaps in
    // the numbering are allowed.
    EXPECT_GT(row.number, last) << "row " << row.number << " is out of order";
    EXPECT_LE(row.number, 59);
    EXPECT_NE(row.recognise, nullptr) << row.number;
    EXPECT_NE(row.handle, nullptr) << row.number;
    last = row.number;
  }
}

}  // namespace
}  // namespace tavik::test
