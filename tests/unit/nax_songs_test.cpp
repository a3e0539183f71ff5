// NAX.COM and MINT.COM songs (rows 30 and 31) and the data.pac archive, played from the
// taviksp buffer through INT 60h.
#include <gtest/gtest.h>

#include "tests/builders/bytes.h"
#include "tests/builders/ms_nax.h"
#include "tests/builders/music_data.h"
#include "tests/unit/fmp3_test_util.h"

namespace tavik::test::fmp3 {
namespace {

const std::string kNax = "NAX.COM";
const std::string kMint = "MINT.COM";
// The order is part of the check. The last call is the one that starts the song: without it the
// driver's record stays "stopped".
const std::vector<DriverCall> kPlayCalls = {{0x60, 0x0200}, {0x60, 0x0A00}, {0x60, 0x0100}};

std::string played(const std::string& driver, const std::string& name, size_t bytes) {
  return found_lines(driver) + buffer_line() + "\n" + transfer_line(name, bytes);
}

// DX and DS of the last call must both be the segment of the taviksp buffer: the driver plays the
// song where the player put it. Comparing the recorded song then proves the bytes there.
void expect_playing(World& w, const std::string& standin, const std::vector<uint8_t>& song) {
  EXPECT_EQ(driver_calls(w.machine), kPlayCalls);
  const CallRecord start = calls_on(w.machine, 0x60).back();
  EXPECT_EQ(start.in.dx, service_buffer(w.machine).seg);
  EXPECT_EQ(start.in.ds, service_buffer(w.machine).seg);
  EXPECT_EQ(w.record(standin).state, "playing");
  EXPECT_EQ(w.record(standin).song, song);
}

// A driver loaded with its own buffer option: the song is copied all the same, the
// drivers stay stopped, and the user is told to load it without the option.
TEST(NaxSong, OwnBufferOptionIsReported) {
  for (const char* standin : {"nax", "mint"}) {
    SCOPED_TRACE(standin);
    const bool nax = std::string(standin) == "nax";
    const auto song = nax ? nax_song(1500, 5) : mint_song(1500, 5);
    World w{taviksp_buffer(), {standin, {{"own-buffer", ""}}}};
    const RunResult r = w.play("song.bin", song);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, banner() + played(nax ? kNax : kMint, "song.bin", song.size()) +
                         red("nax/mint側のバッファオプションを解除してください"));
    // Only the starting call 0100h is missing. The exit code is still 0, so the red line is the
    // user's only sign that nothing plays.
    EXPECT_EQ(driver_calls(w.machine), (std::vector<DriverCall>{{0x60, 0x0200}, {0x60, 0x0A00}}));
    EXPECT_EQ(w.record(standin).state, "stopped");
    EXPECT_EQ(service_bytes(w.machine, static_cast<uint32_t>(song.size())), song);
  }
}

TEST(NaxSong, Failures) {
  struct Case {
    const char* what;
    std::vector<uint8_t> song;
    const char* standin;  // nullptr: none
    std::string buffer;   // empty: no taviksp
    int code;
    std::string out;
  };
  const auto nax = nax_song(3000, 6);
  const auto mint = mint_song(3000, 7);
  // The cases follow the order of the player's checks: driver, then buffer, then size. Each later
  // failure prints the lines of the checks it passed, so "no taviksp" still shows the driver as
  // found. In the last case 3,000 bytes meet a buffer of 2,048, and the size message stands in
  // place of the transfer line.
  const Case cases[] = {
      {"NAX song, nothing resident", nax, nullptr, "65520", 2, missing_lines(kNax)},
      {"NAX song, MINT resident", nax, "mint", "65520", 2, missing_lines(kNax)},
      {"MINT song, NAX resident", mint, "nax", "65520", 2, missing_lines(kMint)},
      {"no taviksp", nax, "nax", "", 3, found_lines(kNax) + need_buffer_line()},
      {"small buffer", mint, "mint", "2048", 4,
       found_lines(kMint) + buffer_line() + "\n" + too_small_line(3000)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    World w;
    if (!c.buffer.empty()) install_buffer(w, c.buffer);
    if (c.standin != nullptr) w.load(c.standin);
    const RunResult r = w.play("song.bin", c.song);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.out, banner() + c.out);
    if (c.standin != nullptr) {
      // This also covers a resident driver of the wrong kind, which must not be started with the
      // other's song.
      EXPECT_NE(w.record(c.standin).state, "playing");
    }
  }
}

// --- data.pac ---------------------------------------------------------------------------

struct PacFixture {
  // The songs come before entries, and entries before archive, because members are initialised in
  // this order. The unpacked songs are kept because the entries hold the packed bytes, while the
  // driver must end up with the plain ones.
  std::vector<uint8_t> nax_plain = nax_song(1200, 11);
  std::vector<uint8_t> mint_packed_song = mint_song(3000, 12);
  std::vector<uint8_t> nax_packed_song = nax_song(2600, 13);
  std::vector<DataPacEntry> entries = {
      {"BGM01.O86", nax_plain},
      {"BGM02.INT", data_pac_packed(mint_packed_song)},
      {"BGM03.OOO", data_pac_packed(nax_packed_song)},
      {"BGM04.O26", nax_song(900, 14)},
      {"TITLE.TXT", random_bytes(500, 15)},
  };
  std::vector<uint8_t> archive = data_pac(entries);
};

// Entries go to NAX or MINT by their names; those packed (byte 10 FFh) are unpacked.
TEST(DataPac, EntriesPlayThroughTheirDriver) {
  const PacFixture f;
  struct Case {
    uint16_t n;
    const char* standin;
    std::string driver;
    std::vector<uint8_t> song;
  };
  // Entries 2 and 3 are compared with the songs from before packing, entries 1 and 4 with their
  // stored bytes.
  const Case cases[] = {{1, "nax", kNax, f.nax_plain},
                        {2, "mint", kMint, f.mint_packed_song},
                        {3, "nax", kNax, f.nax_packed_song},
                        {4, "nax", kNax, f.entries[3].bytes}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    World w{taviksp_buffer(), c.standin};
    w.write_file("data.pac", f.archive);
    // The file is written as data.pac and asked for as DATA.PAC, so the case of the name must not
    // matter.
    const RunResult r = w.tavik({"DATA.PAC", std::to_string(c.n)});
    EXPECT_EQ(r.code, 0);
    const DataPacEntry& e = f.entries[c.n - 1];
    // The size reported is that of the stored entry, packed or not; only the driver's record shows
    // the unpacked length.
    EXPECT_EQ(r.out, banner() + archive_line() + played(c.driver, e.name, e.bytes.size()));
    expect_playing(w, c.standin, c.song);
  }
}

// Two hundred entries: the song data area begins after all of them, at 16 + 32 x 200.
TEST(DataPac, TwoHundredSongs) {
  std::vector<DataPacEntry> entries;
  for (int k = 1; k <= 200; ++k) {
    char name[16];
    std::snprintf(name, sizeof name, "S%03d.O86", k);
    // The sizes run from 61 to 260 bytes, so an entry read from the wrong place also gives a wrong
    // length.
    entries.push_back({name, nax_song(60 + static_cast<size_t>(k), static_cast<uint32_t>(k))});
  }
  const auto archive = data_pac(entries, 0);
  // The first and last entries bracket the directory: an error in its size would move the data of
  // both.
  for (uint16_t n : {1, 200}) {
    SCOPED_TRACE(n);
    World w{taviksp_buffer(), "nax"};
    const RunResult r = w.play("data.pac", archive, {std::to_string(n)});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, banner() + archive_line() +
                         played(kNax, entries[n - 1].name, entries[n - 1].bytes.size()));
    EXPECT_EQ(w.record("nax").song, entries[n - 1].bytes);
  }
  World w{taviksp_buffer(), "nax"};
  const RunResult r = w.play("data.pac", archive, {"201"});
  EXPECT_EQ(r.code, 5);
  EXPECT_EQ(r.out, banner() + archive_line() + range_line(1, 200));
}

TEST(DataPac, EntryNamesDecide) {
  const PacFixture f;
  {
    // An O86 entry is for NAX even when MINT is resident.
    World w{taviksp_buffer(), "mint"};
    const RunResult r = w.play("data.pac", f.archive, {"1"});
    EXPECT_EQ(r.code, 2);
    // There is no falling back to the resident driver: the name has already settled on NAX, and
    // NAX is reported missing.
    EXPECT_EQ(r.out, banner() + archive_line() + missing_lines(kNax));
  }
  {
    // Another name goes on down the chain under its own name.
    World w{taviksp_buffer(), "nax"};
    const RunResult r = w.play("data.pac", f.archive, {"5"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, banner() + archive_line() + unsupported_line("TITLE.TXT"));
  }
  {
    // ... where an archive of 26h songs (byte 1 zero) is taken for NAX with the entry
    // still selected.
    std::vector<DataPacEntry> entries;
    // The count matters here, since 26h = 38 entries make the archive itself look like a NAX song.
    // All have the same name and length and differ only by seed, so the recorded bytes alone prove
    // that song 7 was taken.
    for (int k = 0; k < 0x26; ++k) entries.push_back({"X.DAT", nax_song(100, 20 + k)});
    const auto archive = data_pac(entries);
    World w{taviksp_buffer(), "nax"};
    const RunResult r = w.play("data.pac", archive, {"7"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, banner() + archive_line() + played(kNax, "X.DAT", 100));
    EXPECT_EQ(w.record("nax").song, entries[6].bytes);
  }
}

TEST(DataPac, Failures) {
  const PacFixture f;
  // The empty string stands for no number at all: it is not passed on, and the player answers with
  // the range as it does for 0 and 6. TITLE.TXT counts towards the 5 although it cannot be played.
  for (const char* n : {"", "0", "6"}) {
    SCOPED_TRACE(n);
    World w{taviksp_buffer(), "nax"};
    w.write_file("data.pac", f.archive);
    std::vector<std::string> args = {"data.pac"};
    if (*n != '\0') args.push_back(n);
    const RunResult r = w.tavik(args);
    EXPECT_EQ(r.code, 5);
    EXPECT_EQ(r.out, banner() + archive_line() + range_line(1, 5));
  }
  // A packed entry is measured by its unpacked size, after the load.
  World w{taviksp_buffer("2048"), "mint"};
  // The transfer line with the packed size comes first, and only then the refusal of the 3,000
  // unpacked bytes against 2,048. A plain song that is too large gets no transfer line.
  const RunResult r = w.play("data.pac", f.archive, {"2"});
  EXPECT_EQ(r.code, 4);
  EXPECT_EQ(r.out, banner() + archive_line() + found_lines(kMint) + buffer_line() + "\n" +
                       transfer_line("BGM02.INT", f.entries[1].bytes.size()) +
                       too_small_line(3000));
  EXPECT_EQ(w.record("mint").state, "stopped");
}

}  // namespace
}  // namespace tavik::test::fmp3
