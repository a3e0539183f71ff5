#include "tests/support/simple_songs.h"

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cstdio>

#include "tests/builders/cmd.h"
#include "tests/builders/disk_archives.h"
#include "tests/builders/fmp.h"
#include "tests/builders/fmp3.h"
#include "tests/builders/lz_pack.h"
#include "tests/builders/mmd.h"
#include "tests/builders/mmdr.h"
#include "tests/builders/ms_nax.h"
#include "tests/builders/music_archives.h"
#include "tests/builders/music_data.h"
#include "tests/builders/play5_fmx.h"
#include "tests/builders/play6.h"
#include "tests/builders/pmd.h"
#include "tests/support/driver_lines.h"
#include "tests/support/expect.h"
#include "tests/support/world.h"

namespace tavik::test {

// Prints through DriverCall, so a failure message shows the interrupt and AX but not the registers
// the row also asks for.
std::ostream& operator<<(std::ostream& os, const ExpectedCall& c) {
  return os << DriverCall{c.int_no, c.ax};
}

namespace {

using Bytes = std::vector<uint8_t>;

// --- builders of the rows ------------------------------------------------------------

std::string lower(std::string s) {
  // The cast to unsigned char is needed because tolower is undefined for negative values, which a
  // plain char holding a byte from 80h up may be.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The lines of a run that found `data` and `resident` (and taviksp when `buffer`), then
// transferred `bytes` bytes named `name`.
std::string played(const std::string& lines, bool buffer, const std::string& name, size_t bytes) {
  // The order is that of the player's output: the driver lines, the buffer line, an empty line,
  // the transfer line. The banner is left out here because expect_simple_song puts it in front of
  // every expected text.
  return lines + (buffer ? buffer_line() : "") + "\n" + transfer_line(name, bytes);
}

// A song the driver gets byte for byte: file and held bytes are the same, and the transfer line
// shows their common size. The name is lowered for that line, so a row may give KIN01.BGM and
// expect kin01.bgm. The tail is whatever the player prints after the transfer line, such as titles
// or a comment.
BuiltSong plain(const std::string& lines, bool buffer, const std::string& name, Bytes song,
                std::string tail = "") {
  BuiltSong b;
  b.out = played(lines, buffer, lower(name), song.size()) + tail;
  // The copy must come before the move on the next line, which leaves song without its content.
  b.holds = song;
  b.file = std::move(song);
  return b;
}

// A packed file: the transfer line shows the file's size, the driver holds `song`.
BuiltSong packed(const std::string& lines, bool buffer, const std::string& name, Bytes file,
                 Bytes song, std::string tail = "") {
  // The text is made first because it needs the size of file, which is moved away afterwards.
  // Swapping file and song in a call would go unnoticed by the compiler, since both are plain byte
  // vectors.
  BuiltSong b;
  b.out = played(lines, buffer, lower(name), file.size()) + tail;
  b.file = std::move(file);
  b.holds = std::move(song);
  return b;
}

// The first argument is taken by value and extended, so the caller's vector stays as it was and v
// = joined(v, more) works as an append.
Bytes joined(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// PMD's calls of a played song, with the memo texts asked for by AL = 1.. .
std::vector<ExpectedCall> pmd_calls(int memo_calls, bool dlb = false) {
  // The second 0600h for a DLB song stands between the stop of the transfer and 2100h, where the
  // song is turned back. The memo calls count AL up from 1: pmd_calls(6) ends with 1D01h to 1D06h,
  // and pmd_calls(1) with 1D01h alone, which is the case of a song without memo lines.
  std::vector<ExpectedCall> v = {{0x60, 0x0600}, {0x60, 0x0100}};
  if (dlb) v.push_back({0x60, 0x0600});
  v.insert(v.end(), {{0x60, 0x2100}, {0x60, 0x1700}, {0x60, 0x0000}});
  for (int k = 1; k <= memo_calls; ++k) v.push_back({0x60, static_cast<uint16_t>(0x1D00 + k)});
  return v;
}

// Makes calls on one interrupt that are compared by AX alone. Where a register matters too, the
// row spells the call out or sets regs on the result, as fmx_calls does.
std::vector<ExpectedCall> on(uint8_t int_no, std::initializer_list<uint16_t> ax) {
  std::vector<ExpectedCall> v;
  for (uint16_t a : ax) v.push_back({int_no, a});
  return v;
}

// FMX: the buffer address, the stop of the transfer (two calls), the play call, and for
// function 00h the buffer address again for the title search.
std::vector<ExpectedCall> fmx_calls(uint8_t play, bool buffer_at_first = false) {
  // Traced for play = 00h this gives 0600h, 0100h, 0F00h, 0000h, 0600h; for play = 0Eh it gives
  // 0600h, 0100h, 0F00h, 0E00h, with no second question for the buffer since no titles are sought.
  std::vector<ExpectedCall> v = on(0x60, {0x0600, 0x0100, 0x0F00});
  // Asks that the segment returned by the first call be the buffer the driver really has. This
  // takes effect just in tests that supply holder_buffer.
  if (buffer_at_first) v[0].regs = {{"out.ds", kHolderBuffer}};
  v.push_back({0x60, static_cast<uint16_t>(play << 8)});
  if (play == 0x00) v.push_back({0x60, 0x0600});
  return v;
}

// A plain FMX song without titles, which goes straight into FMX's buffer.
SimpleSong fmx_plain_row(std::string test, std::string file) {
  // The rows made here differ in their test name and file extension alone, so they show that the
  // extension changes neither the calls nor the printed lines. file is copied into the build
  // function because that runs long after this function has returned.
  return {.test = std::move(test),
          .standins = {{"fmx"}},
          .file = file,
          .build =
              [file] {
                // marker is off, so the song offers no titles and the expected text ends with the
                // transfer line, although function 00h still asks for the buffer again to look for
                // them.
                return plain(found_lines("FMX.COM"), false, file,
                             fmx_song(FmxSongLayout{.marker = false, .size = 3000}));
              },
          .calls = fmx_calls(0x00, true),
          .holder = "fmx"};
}

// Sets the titles and the byte after them and leaves the rest of the layout at its defaults; a row
// may change further fields before it builds the song.
FmxSongLayout with_titles(std::vector<std::string> titles) {
  FmxSongLayout l;
  l.titles = std::move(titles);
  l.after = {0x80};
  return l;
}

// FMP3's start at the buffer: BX:CX and DS name it.
const ExpectedCall kFmp3Start = {
    0xD2, 0x0001, {{"bx", kServiceSegment}, {"cx", kServiceOffset}, {"ds", kServiceSegment}}};

std::string fmp3_own_lines() {
  return data_line("FMP3.COM") + resident_line(kFmp3OwnName);
}

// A song of the form FMP3 takes, beginning with 01h (the other kind of head).
Bytes fmp3_head01(size_t size, uint32_t seed) {
  // size counts the leading 01h, so 4000 gives that byte and 3999 of filler. It must be at least
  // 1, because size - 1 is unsigned and would wrap to a huge length for 0.
  return joined({0x01}, music_like(size - 1, seed));
}

// A packed FMP3 song unpacked into the buffer: the stop, the start at the buffer.
SimpleSong fmp3_packed_row(std::string test, std::string file,
                           Bytes (*pack)(std::span<const uint8_t>), bool head01) {
  // The packer is passed as a function pointer, so one row shape serves fmp3_slz1 and fmp3_lz5.
  // The service's own calls are left out of the comparison as with_service is not set, but the
  // address they returned is still used to check kFmp3Start.
  return {.test = std::move(test),
          .standins = {{"fmp3"}},
          .buffer = "65520",
          .file = file,
          .build =
              [file, pack, head01] {
                // The flag chooses how the song begins, which the unpacked result has to
                // reproduce: 4000 bytes with 01h in front, or a 5000-byte plain song.
                const Bytes song = head01 ? fmp3_head01(4000, 2) : fmp3_plain_song(5000, 1);
                return packed(fmp3_own_lines(), true, file, pack(song), song);
              },
          .calls = {{0xD2, 0x0000}, kFmp3Start},
          .holder = "fmp3"};
}

// The tree path: the stop, the clear, the copy of the file, the decode from a second
// opening of it, the start.
std::vector<ExpectedCall> fmp3_tree_calls() {
  // Service calls are part of this list, so a row that uses it must set with_service; otherwise
  // the check drops the INT 78h calls of the run and the lists differ. The two groups of four hold
  // the same functions except that the first asks 0100h twice running and the second has 0200h
  // between them.
  std::vector<ExpectedCall> v = {{0xD2, 0x0000}};
  for (uint16_t ax : {0x0300, 0x0100, 0x0100, 0x0200}) v.push_back({0x78, ax});
  v.push_back({0xD2, 0x0000});
  for (uint16_t ax : {0x0300, 0x0100, 0x0200, 0x0100}) v.push_back({0x78, ax});
  v.push_back(kFmp3Start);
  return v;
}

// The same song is used under each name, so these rows differ in the file name alone and show that
// the name is what leads to the tree path.
SimpleSong fmp3_tree_row(std::string test, std::string file) {
  return {.test = std::move(test),
          .standins = {{"fmp3"}},
          .buffer = "65520",
          .file = file,
          .build =
              [file] {
                const Bytes song = fmp3_plain_song(9000, 4);
                const Bytes image = fmp3_tree(song, std::nullopt, 1);
                // Checks the test data itself. The transfer line must show the file's length, and
                // with a file as long as the song the row could not tell that length from the
                // unpacked one.
                EXPECT_LT(image.size(), song.size());
                return packed(fmp3_own_lines(), true, file, image, song);
              },
          .calls = fmp3_tree_calls(),
          .holder = "fmp3",
          .with_service = true};
}

// MMDR: ready at once, the stop walk (AL=00h DX=0, ready, AL=03h), the start at the
// buffer in DX:SI.
std::vector<ExpectedCall> mmdr_calls() {
  return {{0x7E, 0x0004},
          {0x7E, 0x0000},
          {0x7E, 0x0003},
          {0x7E, 0x0002, {{"dx", kServiceSegment}, {"si", 0}, {"ds", kServiceSegment}}}};
}

SimpleSong mmdr_row(std::string test, int version, std::string file) {
  return {.test = std::move(test),
          .standins = {{"mmdr", {{"version", version == 11 ? "1.1" : "1.2"}, {"answer", "1"}}}},
          .buffer = "65520",
          .file = file,
          .build =
              [version, file] {
                // The builder returns both forms of the song: file is what the player reads and
                // reports the size of, unpacked is what the driver must hold at the end.
                const MmdrSong song = mmdr_song(version, 500, 3);
                return packed(found_lines(version == 11 ? "MMDR.COM(v1.1)" : "MMDR.COM(v1.2)"),
                              true, file, song.file, song.unpacked);
              },
          .calls = mmdr_calls(),
          .holder = "mmdr"};
}

// The MUS archive of the rows: a packed PMD song, an MMDR song, and an entry of no known
// kind.
struct MusGame {
  // The members are initialised in the order they are declared, and songs reads pmd and mmdr while
  // file reads songs. Moving one above what it uses would build the archive from members that do
  // not exist yet.
  Bytes pmd = pmd_song(400, 4);
  MmdrSong mmdr = mmdr_mus_entry(600, 5);
  // The PMD song goes in packed and its plain form stays in pmd, so a row can take the reported
  // size from songs[0] and the held bytes from pmd. The third entry is there to be passed over; no
  // row plays it.
  std::vector<MusSong> songs = {
      {"OPENING", "FM", lz_pack(6, pmd)}, {"FIELD", "MD", mmdr.file}, {"SE", "DAT", {1, 2, 3}}};
  Bytes file = mus_archive(songs).file;
};

// NAX and MINT: the stop, the buffer, the start with the buffer in DX and DS.
const std::vector<ExpectedCall> kNaxCalls = {
    {0x60, 0x0200},
    {0x60, 0x0A00},
    {0x60, 0x0100, {{"dx", kServiceSegment}, {"ds", kServiceSegment}}}};

// NARU and SARI: DX:SI carry the buffer, AL 00h, through the four calls after the first.
std::vector<ExpectedCall> naru_calls() {
  // Gives 0200h, 0600h, 0700h, 0000h, 0100h. The first call has no register expectation; each of
  // the other four must have the service segment in DX and zero in SI.
  std::vector<ExpectedCall> v = {{0x70, 0x0200}};
  for (uint16_t ax : {0x0600, 0x0700, 0x0000, 0x0100})
    v.push_back({0x70, ax, {{"dx", kServiceSegment}, {"si", 0}}});
  return v;
}

// Puts the tone areas one behind the other, in the order of emi_tones(), as the driver should hold
// them once all tone files are loaded. With five tones that is 8192 + 3 * 1024 + 2302 = 13566
// bytes.
std::vector<uint8_t> emi_areas() {
  static constexpr size_t kAreas[] = {8192, 1024, 1024, 1024, 2302};
  Bytes v;
  // The table has five sizes, so emi_tones() must not list more than five names, or the index runs
  // past its end.
  for (size_t i = 0; i < emi_tones().size(); ++i)
    v = joined(v, emi_tone(kAreas[i], static_cast<uint8_t>(10 + i)));
  return v;
}

BuiltSong emi_row() {
  // These sizes and the seeds 10 + i must stay equal to those in emi_areas. The companions made
  // here are the files on disk and emi_areas is the expected content, so a change in one place
  // alone makes the comparison fail.
  static constexpr size_t kAreas[] = {8192, 1024, 1024, 1024, 2302};
  BuiltSong b = plain(found_lines("EMI.COM"), true, "song.emi", emi_song(3000, 1));
  for (size_t i = 0; i < emi_tones().size(); ++i)
    b.companions.push_back(
        {emi_tones()[i].name, emi_tone(kAreas[i], static_cast<uint8_t>(10 + i))});
  // Compared only when a test supplies extras of its own; a run seen through the tools leaves them
  // out and is judged by the song alone.
  b.extras["tones"] = emi_areas();
  return b;
}

}  // namespace

// The table is made on the first call and lives until the program ends, so the returned reference
// and the rows in it stay valid. The first call must come after the constants of this file are
// initialised, since kNaxCalls and kFmp3Start are copied into the rows. The songs are not made
// here: each build function runs when its test asks for it.
const std::vector<SimpleSong>& simple_songs() {
  static const std::vector<SimpleSong> rows =
      {
          // --- PMD.COM ----------------------------------------------------------------------
          {.test = "PmdSongWithMemoLines",
           .standins = {{"pmd"}},
           .file = "song.m",
           .build =
               [] {
                 // Five lines go past the three labelled ones, so the last two appear under the
                 // blank label. The row expects six memo calls: one for each line and one more
                 // that finds no further text.
                 const std::vector<std::string> lines = {"星の歌", "作曲者", "編曲者", "メモ一",
                                                         "メモ二"};
                 std::vector<std::string> stored;  // the song holds its texts in Shift-JIS
                 for (const std::string& line : lines) stored.push_back(sj(line));
                 PmdSongLayout layout;
                 layout.memos = pmd_memos("", stored);
                 // memo_block gets the original lines and not stored, because it converts each
                 // text to Shift-JIS itself and would otherwise convert twice.
                 return plain(pmd_lines(), false, "song.m", pmd_song(layout), memo_block(lines));
               },
           .calls = pmd_calls(6),
           .holder = "pmd",
           .told = "song.m"},
          // Without the marker a file is one song, however often it holds 00h 1Ah 00h.
          {.test = "PmdFileWithoutMarkerIsCopiedWhole",
           .standins = {{"pmd"}},
           .file = "song.m",
           .build =
               [] {
                 Bytes file = pmd_song(200, 4);
                 // Each round adds the sequence 00h 1Ah 00h and one more byte, twenty bytes in
                 // all. Since plain expects the whole file to be held and reported, a player that
                 // cut the file at such a sequence would fail both checks.
                 for (int i = 0; i < 5; ++i) file = joined(file, {0x00, 0x1A, 0x00, 0x41});
                 return plain(pmd_lines(), false, "song.m", file);
               },
           .calls = pmd_calls(1),
           .holder = "pmd"},
          // A DLB library's song is stored inverted and turned back in the buffer.
          {.test = "PmdDlbSongIsInverted",
           .standins = {{"pmd"}},
           .file = "song.dlb",
           .build =
               [] {
                 // The file is an ordinary song and the expectation is its complement, so the row
                 // checks the inversion itself, whatever the bytes mean to the driver. Both have
                 // the same length, which the transfer line shows.
                 const Bytes file = pmd_song(200, 7);
                 Bytes inverted = file;
                 // The complement is computed as an int and cut back to one byte: 1Ah becomes E5h.
                 for (uint8_t& b : inverted) b = static_cast<uint8_t>(~b);
                 return packed(pmd_lines(), false, "song.dlb", file, inverted);
               },
           .calls = pmd_calls(1, true),
           .holder = "pmd"},
          // --- MMDR.COM ---------------------------------------------------------------------
          // A v1.1 song is always unpacked; a v1.2 file only when its name has ".md".
          mmdr_row("MmdrV11Song", 11, "song.mdr"),
          mmdr_row("MmdrV11SongOfAnyName", 11, "song.dat"),
          mmdr_row("MmdrV12SongNamedMd", 12, "song.md"),
          // Three readiness calls, the stop walk's three, then the start at the buffer.
          {.test = "MmdrSlowToBeReady",
           .standins = {{"mmdr", {{"version", "1.1"}, {"answer", "0"}}}},
           .buffer = "65520",
           .file = "SONG.MDR",
           .build =
               [] {
                 const MmdrSong song = mmdr_song(11, 800, 9);
                 // The name is given in capitals and packed() lowers it for the transfer line, so
                 // the player is expected to print song.mdr.
                 return packed(found_lines("MMDR.COM(v1.1)"), true, "SONG.MDR", song.file,
                               song.unpacked);
               },
           .calls = {{0x7E, 0x0004, {{"dx", 0}}},
                     {0x7E, 0x0000, {{"dx", 0}}},
                     {0x7E, 0x0000, {{"dx", 1}}},
                     {0x7E, 0x0000, {{"dx", 0}}},
                     {0x7E, 0x0000, {{"dx", 1}}},
                     {0x7E, 0x0003, {{"dx", 1}}},
                     {0x7E, 0x0002, {{"dx", kServiceSegment}, {"si", 0}}}},
           .holder = "mmdr"},
          // The MUS archive's entries go to their drivers by their kinds.
          {.test = "MusArchivePmdEntry",
           .standins = {{"pmd"}, {"mmdr"}},
           .buffer = "65520",
           .file = "GAME.MUS",
           .args = {"1"},
           .build =
               [] {
                 // The archive is built anew for each run and g keeps the parts, so the expected
                 // size and the held bytes come from the very entry stored in the file.
                 const MusGame g;
                 // The entry is packed, so the transfer line has its stored size while the driver
                 // holds the plain song. The shown name is the entry's name and kind joined by a
                 // dot, in the archive's capitals. No buffer line is expected although taviksp is
                 // resident, as the song goes to PMD's own buffer.
                 return BuiltSong{.file = g.file,
                                  .out = archive_line() + pmd_lines() + "\n" +
                                         transfer_line("OPENING.FM", g.songs[0].data.size()),
                                  .holds = g.pmd};
               },
           // The stop walk reaches MMDR too.
           .calls = {{0x60, 0x0600},
                     {0x60, 0x0100},
                     {0x7E, 0x0000},
                     {0x7E, 0x0003},
                     {0x60, 0x2100},
                     {0x60, 0x1700},
                     {0x60, 0x0000},
                     {0x60, 0x1D01}},
           .holder = "pmd"},
          {.test = "MusArchiveMmdrEntry",
           .standins = {{"pmd"}, {"mmdr"}},
           .buffer = "65520",
           .file = "GAME.MUS",
           .args = {"2"},
           .build =
               [] {
                 const MusGame g;
                 // Unlike the PMD entry of the same archive, this one is started from the taviksp
                 // buffer, so the buffer line appears between the driver lines and the transfer
                 // line.
                 return BuiltSong{.file = g.file,
                                  .out = archive_line() + found_lines("MMDR.COM(v1.2)") +
                                         buffer_line() + "\n" +
                                         transfer_line("FIELD.MD", g.mmdr.file.size()),
                                  .holds = g.mmdr.unpacked};
               },
           // The stop walk reaches PMD too.
           .calls = {{0x7E, 0x0004},
                     {0x60, 0x0100},
                     {0x7E, 0x0000},
                     {0x7E, 0x0003},
                     {0x7E, 0x0002, {{"dx", kServiceSegment}, {"si", 0}, {"ds", kServiceSegment}}}},
           .holder = "mmdr"},
          // --- PLAY5.COM --------------------------------------------------------------------
          {.test = "Play5KakyEntry",
           .standins = {{"play5", {{"mark", "music"}}}},
           .file = "KAKY.DAT",
           .args = {"2"},
           .build =
               [] {
                 // The three songs differ in length and seed, so taking a wrong entry shows in the
                 // transfer line as well as in the held bytes. Argument 2 means index 1 here, the
                 // 2600-byte song.
                 const std::vector<KakyEntry> entries = {{"TITLE.M", play5_song(1500, 1)},
                                                         {"STAGE.M", play5_song(2600, 2)},
                                                         {"ENDING.M", play5_song(900, 3)}};
                 BuiltSong b;
                 b.file = kaky_archive(entries);
                 b.out = archive_line() + found_lines("PLAY5.COM") +
                         green("music PLAY5.COM stand-in") + "\n" + transfer_line("STAGE.M", 2600);
                 b.holds = entries[1].data;
                 return b;
               },
           // The stop of the transfer, then the song at DS:BX in the player's work block.
           .calls = {{0xF2, 0x0002}, {0xF2, 0x0000, {{"ds", kNotHolderBuffer}}}},
           .holder = "play5"},
          // --- FMX.COM ----------------------------------------------------------------------
          {.test = "FmxSgsPackedEntryWithTitles",
           .standins = {{"fmx"}},
           .file = "SGS.D",
           .args = {"2"},
           .build =
               [] {
                 FmxSongLayout l;
                 l.titles = {"Opening", "Composer X", "Arranger Y"};
                 l.size = 4000;
                 const Bytes song = fmx_song(l);
                 // Entry 2 is the packed song. Its stored size is what the transfer line shows,
                 // and the titles printed after it come from the unpacked song that FMX holds.
                 const std::vector<SgsEntry> entries = {{"SE01", tune_filler(300, 1)},
                                                        {"BGM01", fmx_packed(song)}};
                 BuiltSong b;
                 b.file = sgs_archive(entries);
                 b.out = archive_line() + found_lines("FMX.COM") + "\n" +
                         transfer_line("BGM01", entries[1].data.size()) + "\n" +
                         cyan("Title    : Opening") + cyan("Composer : Composer X") +
                         cyan("Arranger : Arranger Y");
                 b.holds = song;
                 return b;
               },
           .calls = fmx_calls(0x00),
           .holder = "fmx"},
          // "FMX" at the data's start is enough, whatever the name.
          {.test = "FmxPackedSongWithTitles",
           .standins = {{"fmx"}},
           .file = "bgm01.bin",
           .build =
               [] {
                 // Two titles fill the first two labels, so the expected tail is an empty line,
                 // the Title line and the Composer line.
                 const Bytes song = fmx_song(with_titles({"Packed", "Someone"}));
                 return packed(found_lines("FMX.COM"), false, "bgm01.bin", fmx_packed(song), song,
                               fmx_title_lines({"Packed", "Someone"}));
               },
           .calls = fmx_calls(0x00),
           .holder = "fmx"},
          // The titles are sought within the packed length only.
          {.test = "FmxPackedTitlesBeyondThePackedLength",
           .standins = {{"fmx"}},
           .file = "far.bin",
           .build =
               [] {
                 // The titles are put far into the song: 2 bytes of head and 2000 repeating ones
                 // bring the four marker bytes to offset 2002 and the texts to 2006. The
                 // repetition keeps the packed file short, so its length ends well before them.
                 Bytes song = {0x01, 0x02};
                 for (int i = 0; i < 2000; ++i) song.push_back(static_cast<uint8_t>(0xA0 + i % 4));
                 for (uint8_t b : {0x00, 0xFF, 0x00, 0x00}) song.push_back(b);
                 // The explicit length 10 is needed because the text has zero bytes inside;
                 // without it the string would end after Far.
                 for (char ch : std::string("Far\0Away\0\x80", 10))
                   song.push_back(static_cast<uint8_t>(ch));
                 song.resize(2048, 0xA5);
                 const Bytes file = fmx_packed(song);
                 // Checks the test data itself: a file of more than about 2000 bytes would bring
                 // the titles within the searched length, and the expected output without title
                 // lines would be wrong.
                 EXPECT_LT(file.size(), 1000u);
                 return packed(found_lines("FMX.COM"), false, "far.bin", file, song);
               },
           .calls = fmx_calls(0x00),
           .holder = "fmx"},
          {.test = "FmxPackedMmxStartsWithFunctionE",
           .standins = {{"fmx"}},
           .file = "bgm.mmx",
           .build =
               [] {
                 // The song does have titles, but no tail is given to packed(): started with
                 // function 0Eh, the run must print nothing after the transfer line.
                 const Bytes song = fmx_song(with_titles({"Not", "Shown"}));
                 return packed(found_lines("FMX.COM"), false, "bgm.mmx", fmx_packed(song, "MMX"),
                               song);
               },
           .calls = fmx_calls(0x0E),
           .holder = "fmx"},
          // 52h 00h: started with function 0Eh, no title search and no effect test.
          {.test = "FmxFiftyTwoZeroStartsWithFunctionE",
           .standins = {{"fmx"}},
           .file = "song.fmx",
           .build =
               [] {
                 FmxSongLayout l = with_titles({"Title", "Composer"});
                 // The titles stay in the song while the two lead bytes change how it is started,
                 // so a title line in the output would show that the search was made after all.
                 l.lead = {0x52, 0x00};
                 return plain(found_lines("FMX.COM"), false, "song.fmx", fmx_song(l));
               },
           .calls = fmx_calls(0x0E),
           .holder = "fmx"},
          // Every extension goes straight into FMX's buffer, at the address AH=06h returned.
          fmx_plain_row("FmxPlainFmx", "a.fmx"),
          fmx_plain_row("FmxPlainFm2", "b.fm2"),
          fmx_plain_row("FmxPlainMmx", "c.mmx"),
          fmx_plain_row("FmxPlainFmb", "d.fmb"),
          // --- FMP3.COM and FMP2.COM --------------------------------------------------------
          {.test = "Fmp3BgmArchiveSong",
           .standins = {{"fmp3"}},
           .buffer = "65520",
           .file = "bgm05.bgm",
           .args = {"3"},
           .build =
               [] {
                 // The plain songs are 2000, 2500, 3000 and 3500 bytes long. Argument 3 means
                 // index 2, so the driver must hold the 3000-byte one, unpacked.
                 std::array<Bytes, 4> songs, packs;
                 for (size_t k = 0; k < 4; ++k) {
                   songs[k] = fmp3_plain_song(2000 + 500 * k, static_cast<uint32_t>(10 + k));
                   packs[k] = fmp3_slz1(songs[k]);
                 }
                 std::array<uint32_t, 4> starts{};
                 BuiltSong b;
                 // The builder also fills starts with the place of each song, from which the
                 // expected length is worked out: the distance from the third start to the fourth,
                 // plus 4. The transfer line shows the archive's name, as these songs are expected
                 // without names of their own.
                 b.file = bgm_archive(packs, &starts);
                 b.out = archive_line() + fmp3_own_lines() + buffer_line() + "\n" +
                         transfer_line("bgm05.bgm", starts[3] - starts[2] + 4);
                 b.holds = songs[2];
                 return b;
               },
           .calls = {{0xD2, 0x0000}, kFmp3Start},
           .holder = "fmp3"},
          // Two stop walks (before the clear and in the copy), each reaching both catalogue
          // entries at FMP2's place.
          {.test = "AllbgmLastSongThroughFmp2",
           .standins = {{"fmp2"}},
           .buffer = "65520",
           .file = "allbgm.hed",
           .args = {"117"},
           .build =
               [] {
                 // Song k has 50 + k bytes, so each of the 117 songs has a different length and
                 // the last one, M117 at index 116, has the 167 bytes of the transfer line.
                 std::vector<AllbgmSong> songs;
                 for (int k = 1; k <= 117; ++k)
                   songs.push_back(
                       {"M" + std::to_string(k), fmp3_plain_song(50 + static_cast<size_t>(k))});
                 const AllbgmPair pair = allbgm_pair(songs);
                 BuiltSong b;
                 b.file = pair.index;
                 // The player is given the index file; the songs themselves are in this second
                 // file, which must be written beside it before the run.
                 b.companions = {{"allbgm.dat", pair.data}};
                 b.out = archive_line() + data_line("FMP3.COM") + resident_line("FMP2.COM") +
                         buffer_line() + "\n" + transfer_line("M117", 167);
                 b.holds = songs[116].bytes;
                 return b;
               },
           .calls = on(0xD2, {0x0000, 0x0000, 0x0000, 0x0000, 0x0001}),
           .holder = "fmp2"},
          // The packed forms, told apart by their first bytes before any name test (song.hfm
          // holding SLZ1 is packed, not tree-coded): SLZ1 with byte 9 = 01h or 02h 2Eh, and
          // mode 5.
          fmp3_packed_row("Fmp3Slz1HeadOne", "song.slz", fmp3_slz1, true),
          fmp3_packed_row("Fmp3Slz1HeadTwoDot", "song.slz", fmp3_slz1, false),
          fmp3_packed_row("Fmp3Slz1BeforeTheNameTests", "song.hfm", fmp3_slz1, true),
          fmp3_packed_row("Fmp3ModeFiveSfm", "song.sfm", fmp3_lz5, false),
          fmp3_packed_row("Fmp3ModeFiveSf2", "song.sf2", fmp3_lz5, true),
          fmp3_packed_row("Fmp3ModeFiveSgs", "song.sgs", fmp3_lz5, false),
          // The tree path: the stop, the clear, the copy of the file, the decode from a
          // second opening of it, the start.
          {.test = "Fmp3TreeCodedSong",
           .standins = {{"fmp3"}},
           .buffer = "65520",
           .file = "SONG.HFM",
           .build =
               [] {
                 // As the name test has to work on SONG.HFM, this row covers the tree path with
                 // capitals, and the rows below cover it with small letters.
                 const Bytes song = fmp3_plain_song(12000, 1);
                 return packed(fmp3_own_lines(), true, "SONG.HFM", fmp3_tree(song), song);
               },
           .calls = fmp3_tree_calls(),
           .holder = "fmp3",
           .with_service = true},
          // Every name of the tree path; the report shows the file's length.
          fmp3_tree_row("Fmp3TreeHfm", "song.hfm"),
          fmp3_tree_row("Fmp3TreeHf2", "song.hf2"),
          fmp3_tree_row("Fmp3TreeHgs", "song.hgs"),
          fmp3_tree_row("Fmp3TreeHg2", "song.hg2"),
          fmp3_tree_row("Fmp3TreeHmt", "song.hmt"),
          fmp3_tree_row("Fmp3TreeHfmx", "song.hfmx"),
          // FMP2 plays plain songs, and shows its own name after FMP3's data line.
          {.test = "Fmp2PlainSong",
           .standins = {{"fmp2"}},
           .buffer = "65520",
           .file = "song.mfm",
           .build =
               [] {
                 return plain(data_line("FMP3.COM") + resident_line("FMP2.COM"), true, "song.mfm",
                              fmp3_plain_song(1500, 7));
               },
           // Two stop walks, each reaching both catalogue entries at FMP2's place.
           .calls = on(0xD2, {0x0000, 0x0000, 0x0000, 0x0000, 0x0001}),
           .holder = "fmp2"},
          // --- MUSIC.COM and BGMDRV.COM -----------------------------------------------------
          // Handed over in the player's work block, not in the driver's buffer.
          {.test = "Music70Song",
           .standins = {{"music70"}},
           .file = "town.mdb",
           .build =
               [] {
                 return plain(found_lines("MUSIC.COM(INT70H)"), false, "town.mdb",
                              tune_filler(5000, 3));
               },
           .calls = {{0x70, 0x0100}, {0x70, 0x0A00, {{"ds", kNotHolderBuffer}}}},
           .holder = "music70"},
          // An archive entry whose name has ".mdb" is sent as the entry.
          {.test = "Music70EntryOfAnEarlierArchive",
           .standins = {{"music70"}},
           .file = "music.sgs",
           .args = {"1"},
           .build =
               [] {
                 const Bytes song = tune_filler(900, 2);
                 BuiltSong b;
                 // The archive has this one entry, so the name shown and the 900 bytes counted are
                 // the entry's and not those of music.sgs.
                 b.file = sgs_archive({{"intro.mdb", song}});
                 b.out = archive_line() + found_lines("MUSIC.COM(INT70H)") + "\n" +
                         transfer_line("intro.mdb", 900);
                 b.holds = song;
                 return b;
               },
           .calls = {{0x70, 0x0100}, {0x70, 0x0A00}},
           .holder = "music70"},
          // The buffer address (ES:AX), the stop of the transfer, the start.
          {.test = "Music60WithArchiveSong",
           .standins = {{"music60"}},
           .file = "bgm.dat",
           .args = {"2"},
           .build =
               [] {
                 WithLayout l{.tag_at = 5};
                 // Argument 2 picks the second entry. The lengths differ, so a transfer line with
                 // 3000 would mean the first one was taken.
                 l.entries = {{"DAY.WM", music60_song(3000, 1)},
                              {"NIGHT.WM", music60_song(2000, 2)}};
                 BuiltSong b;
                 b.file = with_archive(l);
                 b.out = archive_line() + found_lines("MUSIC.COM(INT60H)") + "\n" +
                         transfer_line("NIGHT.WM", 2000);
                 b.holds = l.entries[1].data;
                 return b;
               },
           .calls = {{0x60, 0x0080, {{"out.es", kHolderBuffer}}}, {0x60, 0x0000}, {0x60, 0x0100}},
           .holder = "music60"},
          {.test = "Music60SongAtTheStart",
           .standins = {{"music60"}},
           .file = "song.dat",
           .build =
               [] {
                 return plain(found_lines("MUSIC.COM(INT60H)"), false, "song.dat",
                              music60_song(1800, 4));
               },
           .calls = {{0x60, 0x0080, {{"out.es", kHolderBuffer}}}, {0x60, 0x0000}, {0x60, 0x0100}},
           .holder = "music60"},
          // After one leading byte the copy starts at offset 1 for the file's length, so one
          // byte fewer is read.
          {.test = "Music60SongAfterOneByte",
           .standins = {{"music60"}},
           .file = "song.dat",
           .build =
               [] {
                 const Bytes song = music60_song(1800, 4);
                 // Built from the song without the extra byte, so both the expected size and the
                 // held bytes leave it out. The file is replaced afterwards with one that is a
                 // byte longer: 1801 bytes on disk, 1800 reported and held.
                 BuiltSong b = plain(found_lines("MUSIC.COM(INT60H)"), false, "song.dat", song);
                 b.file = joined({0x55}, song);
                 return b;
               },
           .calls = {{0x60, 0x0080, {{"out.es", kHolderBuffer}}}, {0x60, 0x0000}, {0x60, 0x0100}},
           .holder = "music60"},
          {.test = "Music68FlkSong",
           .standins = {{"music68"}},
           .file = "music.flk",
           .args = {"2"},
           .build =
               [] {
                 const std::vector<MusicArchiveEntry> entries = {
                     {"TITLE.MLO", tune_filler(1000, 1)}, {"ENDING.MLO", tune_filler(777, 2)}};
                 // The entries are 1000 and 777 bytes long; argument 2 asks for the second, whose
                 // own name and size are expected in the transfer line.
                 BuiltSong b;
                 b.file = flk_archive(entries);
                 b.out = archive_line() + found_lines("MUSIC.COM(INT68H)") + "\n" +
                         transfer_line("ENDING.MLO", 777);
                 b.holds = entries[1].data;
                 return b;
               },
           .calls = on(0x68, {0x0002, 0x0001}),
           .holder = "music68"},
          // Started from the buffer's address, in DS:DX.
          {.test = "BgmdrvOnIntSixtyEight",
           .standins = {{"bgmdrv", {{"vector", "68"}}}},
           .buffer = "65520",
           .file = "KIN01.BGM",
           .args = {"/W"},
           .build =
               [] {
                 return plain(found_lines("BGMDRV.COM"), true, "KIN01.BGM", bgmdrv_song(6000, 1));
               },
           .calls = {{0x68, 0x0300},
                     {0x68, 0x0200, {{"ds", kServiceSegment}, {"dx", kServiceOffset}}}},
           .holder = "bgmdrv"},
          // --- MS.COM, NAX.COM, MINT.COM, HMM.COM -------------------------------------------
          {.test = "MsPackedSong",
           .standins = {{"ms"}},
           .buffer = "65520",
           .file = "song.ms",
           .build =
               [] {
                 // The driver must hold the song as it was before packing, while the transfer line
                 // gives the size of the packed file.
                 const Bytes song = ms_song_for_packing(7000, 1);
                 return packed(found_lines("MS.COM"), true, "song.ms", ms_packed(song), song);
               },
           .calls = {{0x7F, 0x0000}, {0x7F, 0x0100, {{"es", kServiceSegment}, {"bx", 0}}}},
           .holder = "ms"},
          {.test = "MintPackedEntryOfDataPac",
           .standins = {{"mint"}},
           .buffer = "65520",
           .file = "data.pac",
           .args = {"2"},
           .build =
               [] {
                 const Bytes song = mint_song(5000, 2);
                 // The first entry is a NAX song and the second a packed MINT song. Just MINT is
                 // resident, so the row also shows that the driver is chosen by the entry and not
                 // by the archive.
                 const std::vector<DataPacEntry> entries = {{"OP.O86", nax_song(300, 3)},
                                                            {"BGM02.INT", data_pac_packed(song)}};
                 BuiltSong b;
                 b.file = data_pac(entries);
                 b.out = archive_line() + found_lines("MINT.COM") + buffer_line() + "\n" +
                         transfer_line("BGM02.INT", entries[1].bytes.size());
                 b.holds = song;
                 return b;
               },
           .calls = kNaxCalls,
           .holder = "mint"},
          // Songs given as files are copied as they are, even when byte 10 is FFh.
          {.test = "NaxSong",
           .standins = {{"nax"}},
           .buffer = "65520",
           .file = "song.bin",
           .build =
               [] { return plain(found_lines("NAX.COM"), true, "song.bin", nax_song(2000, 1)); },
           .calls = kNaxCalls,
           .holder = "nax"},
          {.test = "NaxSongOfTheOtherMark",
           .standins = {{"nax", {{"mark", "2f"}}}},
           .buffer = "65520",
           .file = "song.bin",
           .build =
               [] {
                 return plain(found_lines("NAX.COM"), true, "song.bin", nax_song(2100, 2, true));
               },
           .calls = kNaxCalls,
           .holder = "nax"},
          {.test = "NaxSongWithFFhAtByteTen",
           .standins = {{"nax"}},
           .buffer = "65520",
           .file = "song.bin",
           .build =
               [] {
                 Bytes song = nax_song(1800, 4);
                 // Set after the song is built, and plain() then takes the changed song as both
                 // file and expectation, so treating the file as packed would fail the comparison.
                 song[10] = 0xFF;
                 return plain(found_lines("NAX.COM"), true, "song.bin", song);
               },
           .calls = kNaxCalls,
           .holder = "nax"},
          {.test = "MintSong",
           .standins = {{"mint"}},
           .buffer = "65520",
           .file = "song.bin",
           .build =
               [] { return plain(found_lines("MINT.COM"), true, "song.bin", mint_song(2200, 3)); },
           .calls = kNaxCalls,
           .holder = "mint"},
          // Copied into the driver's own song buffer; the name typed in capitals is shown in
          // lower case.
          {.test = "HmmSong",
           .standins = {{"hmm"}},
           .file = "x.hmm",
           .typed = "X.HMM",
           .build = [] { return plain(found_lines("HMM.COM"), false, "x.hmm", hmm_song(6000, 5)); },
           .calls = on(0x62, {0x0000, 0x0200, 0x0100}),
           .holder = "hmm",
           .with_service = true},
          // --- MMD.COM ----------------------------------------------------------------------
          {.test = "MmdPlainSongWithItsTitle",
           .standins = {{"mmd"}},
           .file = "song.mmd",
           .build =
               [] {
                 // The title given to the builder is expected again in the tail, in cyan after an
                 // empty line.
                 return plain(mmd_lines(), false, "song.mmd", mmd_song("Overture", 2000, 21),
                              mmd_title("Overture"));
               },
           .calls = on(0x61, {0x0600, 0x0100, 0x0000}),
           .holder = "mmd"},
          // "eLZ0": mode 4 from byte 8 with ring start 1; the buffer is asked for again
          // before the start.
          {.test = "MmdPackedSong",
           .standins = {{"mmd"}},
           .file = "song.lz",
           .build =
               [] {
                 const Bytes song = mmd_song("Packed", 1500, 3);
                 const Bytes file = mmd_elz0(song);
                 // Checks the test data itself: with 00h at this place the same header would mean
                 // a packed PMD song, which is the case of the next row.
                 EXPECT_NE(file[0x0B], 0x00);
                 return packed(mmd_lines(), false, "song.lz", file, song, mmd_title("Packed"));
               },
           .calls = on(0x61, {0x0600, 0x0100, 0x0600, 0x0000}),
           .holder = "mmd"},
          // An "eLZ0" file whose byte 0Bh is 00h is a packed PMD song.
          {.test = "PmdPackedSongBesideMmd",
           .standins = {{"mmd"}, {"pmd"}},
           .file = "song.lz",
           .build =
               [] {
                 const Bytes song = pmd_song(400, 5);
                 const Bytes file = pmd_elz0(song);
                 // The counterpart of the check above: this byte must be 00h here, or the file
                 // would count as an MMD song and the row would test the wrong path.
                 EXPECT_EQ(file[0x0B], 0x00);
                 return packed(pmd_lines(), false, "song.lz", file, song);
               },
           // The MMD probe asks MMD for its buffer; the stop walk reaches it too.
           .calls = {{0x60, 0x0600},
                     {0x60, 0x0100},
                     {0x61, 0x0100},
                     {0x60, 0x2100},
                     {0x60, 0x1700},
                     {0x60, 0x0000},
                     {0x60, 0x1D01}},
           .holder = "pmd"},
          {.test = "MmdLastSongOfThe13SongArchive",
           .standins = {{"mmd"}},
           .file = "mmdsong.bin",
           .args = {"13"},
           .build =
               [] {
                 std::vector<Bytes> songs;
                 for (int k = 1; k <= 13; ++k)
                   songs.push_back(
                       mmd_song("Track " + std::to_string(k), 500, static_cast<uint32_t>(30 + k)));
                 const MmdArchive a = mmd_13_archive(songs);
                 BuiltSong b;
                 b.file = a.file;
                 // No song follows the last one, so its reported length is all of the file from
                 // D43Dh on. The title line then has to be that of the thirteenth song, index 12
                 // of the unpacked ones.
                 b.out = archive_line() + mmd_lines() + "\n" +
                         transfer_line("mmdsong.bin", a.file.size() - 0xD43D) +
                         mmd_title("Track 13");
                 b.holds = a.unpacked[12];
                 return b;
               },
           .calls = on(0x61, {0x0600, 0x0100, 0x0000}),
           .holder = "mmd"},
          {.test = "MmdDiskCatalogueEntryFromItsLibrary",
           .standins = {{"mmd"}},
           .file = "disk_a.cat",
           .args = {"1"},
           .build =
               [] {
                 const Bytes song = mmd_song("Library", 1200, 40);
                 // The catalogue and the library are made together, so they agree on where each
                 // entry lies. The player is given the catalogue, and the library is written
                 // beside it as a companion.
                 const DiskArchive disk = disk_archive(std::vector<DiskEntry>{
                     {"OPENING", disk_mmd_entry(song)}, {"END", std::vector<uint8_t>(40, 0x41)}});
                 BuiltSong b;
                 b.file = disk.cat;
                 b.companions = {{"disk_a.lib", disk.lib}};
                 b.out = archive_line() + mmd_lines() + "\n" +
                         transfer_line("OPENING", disk_mmd_entry(song).size()) +
                         mmd_title("Library");
                 b.holds = song;
                 return b;
               },
           .calls = on(0x61, {0x0600, 0x0100, 0x0000}),
           .holder = "mmd"},
          {.test = "MmdDlbSongInvertedBack",
           .standins = {{"mmd"}},
           .file = "music.dlb",
           .args = {"1"},
           .build =
               [] {
                 const Bytes song = mmd_song("Turned", 900, 41);
                 BuiltSong b;
                 // The song is handed over as it should be held, and the builder stores it
                 // inverted. The row's calls therefore have a second 0600h before the start, as
                 // the PMD song from a DLB file has.
                 b.file = inverted_dlb_archive({{"SONG.MMD", song}});
                 b.out = archive_line() + mmd_lines() + "\n" +
                         transfer_line("SONG.MMD", song.size()) + mmd_title("Turned");
                 b.holds = song;
                 return b;
               },
           .calls = on(0x61, {0x0600, 0x0100, 0x0600, 0x0000}),
           .holder = "mmd"},
          // --- CMD.COM, EMI.COM, NARU.COM, TRPSCHRN.COM, MDRV98.COM -------------------------
          {.test = "CmdBankSong",
           .standins = {{"cmd"}},
           .file = "songs.kzd",
           .args = {"2"},
           .build =
               [] {
                 // Blocks of 9000, 6000 and 3000 bytes; argument 2 picks the middle one. The bank
                 // gives no names, so the transfer line is expected with the file's own name and
                 // the block's length.
                 const std::vector<Bytes> blocks = {cmd_song(9000, 1), cmd_song(6000, 2),
                                                    cmd_song(3000, 3)};
                 BuiltSong b;
                 b.file = kzd_bank(blocks);
                 b.out = archive_line() + found_lines("CMD.COM") + "\n" +
                         transfer_line("songs.kzd", 6000);
                 b.holds = blocks[1];
                 return b;
               },
           .calls = on(0x60, {0x0000, 0x0200, 0x0100}),
           .holder = "cmd"},
          // The song goes to offset 0 of the segment that AH=00h returned.
          {.test = "CmdSingleSong",
           .standins = {{"cmd"}},
           .file = "song.kzd",
           .build =
               [] { return plain(found_lines("CMD.COM"), false, "song.kzd", cmd_song(1200, 1)); },
           .calls = {{0x60, 0x0000, {{"out.dx", kHolderBuffer}}}, {0x60, 0x0200}, {0x60, 0x0100}},
           .holder = "cmd"},
          // The explicit stop, the set-up calls, the stop of the transfer, the start; AH=00h
          // gets the buffer at ES.
          {.test = "EmiSongAndTones",
           .standins = {{"emi"}},
           .buffer = "65520",
           .file = "song.emi",
           .build = emi_row,
           .calls = {{0x70, 0x0500},
                     {0x70, 0x0100},
                     {0x70, 0x0000, {{"es", kServiceSegment}}},
                     {0x70, 0x0200},
                     {0x70, 0x0500},
                     {0x70, 0x0400}},
           .holder = "emi"},
          // Either driver plays the data; the data line names NARU.COM, the resident line
          // the one found.
          {.test = "NaruSong",
           .standins = {{"naru"}},
           .buffer = "65520",
           .file = "song.nar",
           .build =
               [] { return plain(found_lines("NARU.COM"), true, "song.nar", naru_song(2000, 3)); },
           .calls = naru_calls(),
           .holder = "naru"},
          {.test = "NaruSongWithSariResident",
           .standins = {{"sari"}},
           .buffer = "65520",
           .file = "song.nar",
           .build =
               [] {
                 // The driver lines are put together by hand because found_lines would use one
                 // name for both, and here they must differ.
                 return plain(data_line("NARU.COM") + resident_line("SARI.COM"), true, "song.nar",
                              naru_song(3000, 2));
               },
           .calls = naru_calls(),
           .holder = "sari"},
          // The stop of the transfer (BX=3 DX=3), the song at CX:DX (BX=2), the start (BX=3
          // DX=2) with CX unchanged.
          {.test = "TrpschrnSong",
           .standins = {{"trpschrn"}},
           .file = "song.mdt",
           .build =
               [] {
                 // The same song is also run by the separate test of the built player; here the
                 // registers of all three calls are checked, including CX in the last two.
                 return plain(found_lines("TRPSCHRN.COM"), false, "song.mdt",
                              trpschrn_song(7000, 3));
               },
           .calls = {{0xF1, 0x0000, {{"bx", 3}, {"dx", 3}}},
                     {0xF1, 0x0000, {{"bx", 2}, {"cx", kNotZero}}},
                     {0xF1, 0x0000, {{"bx", 3}, {"dx", 2}, {"cx", kAsBefore}}}},
           .holder = "trpschrn"},
          // The stop of the transfer, the song at DS:SI, the start.
          {.test = "Mdrv98Song",
           .standins = {{"mdrv98"}},
           .file = "song.mdr",
           .build =
               [] {
                 return plain(found_lines("MDRV98.COM"), false, "song.mdr", mdrv98_song(6000, 4));
               },
           .calls = {{0xF2, 0x0300}, {0xF2, 0x0600, {{"ds", kNotZero}}}, {0xF2, 0x0000}},
           .holder = "mdrv98"},
          // --- FPLAY.COM, PLAY6.COM, MBMUS.COM ----------------------------------------------
          // Stopped by the transfer, then AH=09h with the name at DS:DX; AH=09h only
          // replaces what the driver holds.
          {.test = "FplaySongIsToldItsName",
           .standins = {{"fplay"}, {"mbmus", {{"at", "3"}}}},
           .file = "OPENING.SQ",
           .build =
               [] {
                 // The tail is the message that the driver's data was replaced. As nothing starts
                 // the song, the row expects the state stopped, where the other rows leave the
                 // state at its default.
                 return plain(found_lines("FPLAY.COM"), false, "OPENING.SQ", fplay_song(1200),
                              "\n" + cyan("fplay.com のシーケンスデータを変更しました"));
               },
           // The stop walk reaches MBMUS too.
           .calls = {{0x7F, 0x0300}, {0x68, 0x0300}, {0x7F, 0x0900}},
           .holder = "fplay",
           .told = "opening.sq",
           .state = "stopped",
           .told_at_last_call = true},
          {.test = "MbmusSongMarkAtThree",
           .standins = {{"fplay"}, {"mbmus", {{"at", "3"}}}},
           .file = "BATTLE.MSB",
           .build =
               [] {
                 return plain(found_lines("MBMUS.COM"), false, "BATTLE.MSB", mbmus_song(1300));
               },
           // The stop walk reaches FPLAY too.
           .calls = {{0x7F, 0x0300}, {0x68, 0x0300}, {0x68, 0x0100}},
           .holder = "mbmus",
           .told = "battle.msb",
           .told_at_last_call = true},
          {.test = "MbmusSongMarkAtTwo",
           .standins = {{"mbmus", {{"at", "2"}}}},
           .file = "BATTLE.MSB",
           .build =
               [] { return plain(found_lines("MBMUS.COM"), false, "BATTLE.MSB", mbmus_song(900)); },
           .calls = on(0x68, {0x0300, 0x0100}),
           .holder = "mbmus",
           .told = "battle.msb",
           .told_at_last_call = true},
          {.test = "ElfSongWithItsComment",
           .standins = {{"play6"}},
           .file = "Stage1.ELF",
           .build =
               [] {
                 Play6SongLayout layout;
                 layout.comment = fmp_comment({"STAGE 1", std::string(sj("森の奥"))});
                 // The comment text is given as the bytes the song holds, each line ended by a
                 // carriage return, because comment_block prints its argument without converting
                 // it.
                 return plain(found_lines("PLAY6.COM"), false, "Stage1.ELF", play6_song(layout),
                              comment_block("STAGE 1\r" + std::string(sj("森の奥")) + "\r"));
               },
           .calls = on(0x60, {0x0000, 0x0002}),
           .holder = "play6",
           .told = "stage1.elf",
           .told_at_last_call = true},
          {.test = "YunoEntry",
           .standins = {{"play6"}},
           .file = "yuno_bgm",
           .args = {"2"},
           .build =
               [] {
                 Play6SongLayout entry;
                 // The tag, comment and body are set on the second entry, while the first is mere
                 // filler. Argument 2 must therefore reach this one, and its comment is the proof
                 // in the output.
                 entry.tag = "OPNA";
                 entry.comment = fmp_comment({"Boss"});
                 entry.body = 900;
                 YunoLayout layout;
                 layout.songs = {{"FIELD.M26", song_filler(300, 1)},
                                 {"BOSS.M86", play6_song(entry)}};
                 BuiltSong b;
                 b.file = yuno_archive(layout).file;
                 b.out = archive_line() + found_lines("PLAY6.COM") + "\n" +
                         transfer_line("BOSS.M86", layout.songs[1].data.size()) +
                         comment_block("Boss\r");
                 b.holds = layout.songs[1].data;
                 return b;
               },
           .calls = on(0x60, {0x0000, 0x0003}),
           .holder = "play6"},
      };
  return rows;
}

namespace {

int reg_of(const CallRecord& c, const std::string& name) {
  // A name with the prefix out. is looked up among the registers after the call, any other among
  // those before it: out.ds gives DS as returned, dx gives DX as passed in.
  const bool out = name.starts_with("out.");
  const Regs& r = out ? c.out : c.in;
  const std::string reg = out ? name.substr(4) : name;
  if (reg == "ax") return r.ax;
  if (reg == "bx") return r.bx;
  if (reg == "cx") return r.cx;
  if (reg == "dx") return r.dx;
  if (reg == "si") return r.si;
  if (reg == "di") return r.di;
  if (reg == "ds") return r.ds;
  if (reg == "es") return r.es;
  // An unknown name fails the test at once. The -1 returned then is outside the range of a 16-bit
  // register, so it cannot match an expected number by chance.
  ADD_FAILURE() << "no register " << name;
  return -1;
}

}  // namespace

// Compares a run with its row from the outside in: exit code and text, the calls, their registers,
// then what the driver holds. The optional parts of seen are used when the test supplied them,
// which lets tests with less insight into the machine share the check.
void expect_simple_song(const SimpleSong& row, const BuiltSong& built, const SeenRun& seen) {
  EXPECT_EQ(seen.code, 0) << seen.out;
  EXPECT_EQ(seen.out, banner() + built.out);

  std::optional<FarPtr> service;
  std::vector<CallRecord> calls;
  for (const CallRecord& c : seen.calls) {
    // This must come before the filter below, which drops the service's calls for most rows; the
    // rows still need the address to check where a song was started from. If the run asks more
    // than once, the last answer counts.
    if (c.int_no == 0x78 && c.in.ax == 0x0100) service = FarPtr(c.out.ds, c.out.dx);
    if (c.int_no == 0x21 || (c.int_no == 0x78 && !row.with_service)) continue;
    calls.push_back(c);
  }
  // Interrupts and AX are compared first as whole lists, so a missing, extra or misplaced call
  // shows in one message. The comparison is not fatal, and the register checks still run.
  std::vector<DriverCall> got, want;
  for (const CallRecord& c : calls) got.push_back({c.int_no, c.in.ax});
  for (const ExpectedCall& c : row.calls) want.push_back({c.int_no, c.ax});
  EXPECT_EQ(got, want);
  // Stops at the shorter list, so a run with too few or too many calls is still checked for the
  // calls both lists have, without reading past either end.
  for (size_t i = 0; i < calls.size() && i < row.calls.size(); ++i) {
    for (const RegIs& r : row.calls[i].regs) {
      // Adds the call's index, counted from 0 in the filtered list, and the register's name to
      // each failure below.
      SCOPED_TRACE("call " + std::to_string(i) + " " + r.reg);
      const int value = reg_of(calls[i], r.reg);
      switch (r.value) {
        case kServiceSegment:
        case kServiceOffset:
          // Without an address there is nothing to compare with, so this ends the whole function
          // and the later checks of state and song are not made.
          ASSERT_TRUE(service.has_value()) << "the run never asked for the buffer's address";
          EXPECT_EQ(value, r.value == kServiceSegment ? service->seg : service->off);
          break;
        case kHolderBuffer:
          // Tests that cannot know the driver's buffer leave holder_buffer empty, and the
          // expectation is then passed over without a failure.
          if (seen.holder_buffer) {
            EXPECT_EQ(value, *seen.holder_buffer);
          }
          break;
        case kNotHolderBuffer:
          if (seen.holder_buffer) {
            EXPECT_NE(value, *seen.holder_buffer);
          }
          break;
        case kNotZero:
          EXPECT_NE(value, 0);
          break;
        case kAsBefore:
          // The first call has none before it, so a row may use this value from its second call
          // on. The comparison is with the same register of the previous call in the filtered
          // list: in the TRPSCHRN row CX of the start must equal CX of the call that handed the
          // song over.
          ASSERT_GT(i, 0u);
          EXPECT_EQ(value, reg_of(calls[i - 1], r.reg));
          break;
        default:
          // Anything that is not one of the named values is taken as the number itself, so a named
          // value must not equal a number that a row may want to expect literally.
          EXPECT_EQ(value, r.value);
      }
    }
  }

  EXPECT_EQ(seen.state, row.state);
  // Comparing inside EXPECT_TRUE keeps the songs' bytes out of the failure message, which gives
  // the two sizes instead. Equal sizes there mean that the content differs.
  EXPECT_TRUE(seen.song == built.holds)
      << "holds " << seen.song.size() << " bytes, expected " << built.holds.size();
  EXPECT_FALSE(seen.cut);
  // A row without told makes no claim about the file name the driver reports.
  if (row.told) {
    EXPECT_EQ(seen.file, row.told);
  }
  if (seen.extras) {
    for (const auto& [key, bytes] : built.extras) {
      const auto it = seen.extras->find(key);
      // A key the row expects but the test did not supply ends the check here, as the next line
      // would otherwise use the end iterator.
      ASSERT_NE(it, seen.extras->end()) << key;
      EXPECT_TRUE(it->second == bytes) << key;
    }
  }
  // A row that sets told_at_last_call must set told as well, because its value is read here
  // without a test. The name is read from DS:DX of the last call in the filtered list, so it is
  // the driver's own last call and not a later DOS one.
  if (row.told_at_last_call && seen.read_cstring && !calls.empty()) {
    EXPECT_EQ(seen.read_cstring(FarPtr(calls.back().in.ds, calls.back().in.dx)), *row.told);
  }
}

// The name becomes part of the test's name in GoogleTest, so each row needs a different one, made
// of letters, digits and underscores.
std::string simple_song_name(const SimpleSong& row) {
  return row.test;
}

// GoogleTest finds this by the argument's type and uses it to show the parameter; without it a
// failure would list the raw bytes of the row.
void PrintTo(const SimpleSong& row, std::ostream* os) {
  *os << row.test;
}

}  // namespace tavik::test
