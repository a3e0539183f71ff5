// Damaged archives of every kind: directory counts of 0, 1 and 65,535, offsets and
// lengths past the end of the file or above 64 KB, entries that overlap, names without
// a NUL, tables that point at themselves. Each must end with one clear message (the
// range, not supported, a missing file, no memory) or play what the file holds, and
// never reach outside the machine (the sanitizer builds run this table too).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "machine/text/cp932.h"
#include "tests/builders/bytes.h"
#include "tests/builders/cmd.h"
#include "tests/builders/disk_archives.h"
#include "tests/builders/fmp.h"
#include "tests/builders/fmp3.h"
#include "tests/builders/mmd.h"
#include "tests/builders/mmdr.h"
#include "tests/builders/ms_nax.h"
#include "tests/builders/music_archives.h"
#include "tests/builders/play5_fmx.h"
#include "tests/builders/play6.h"
#include "tests/builders/pmd.h"
#include "tests/support/world.h"

namespace tavik::test {
namespace {

using Bytes = std::vector<uint8_t>;

// A file to be put in the World's directory before the run. The name is used as given, so it must
// match what the archive's row looks for, as with disk_1.lib beside disk_1.cat.
struct File {
  std::string name;
  Bytes bytes;
};

// One row of the table. The residents go into a new World, then taviksp, then the files are
// written, and only then does tavik run with the arguments.
struct HostileCase {
  std::string label;
  std::vector<std::string> residents;
  std::vector<std::string> args;             // the first is the file's name
  // A function rather than a list, so that a row with companion files builds them when its test
  // runs. Rows made with one() hold their bytes from the start and copy them out on each call.
  std::function<std::vector<File>()> files;  // the song file first, then its companions
  // The code also picks how the line is checked: 0 looks for it anywhere in the output, any other
  // value compares it with the last line. In this table 5 goes with the range message, 1 with the
  // two unsupported messages and 9 with the failed memory request.
  int code;
  // A line the run prints, colour and all: for a refusal its last line, for a song that
  // plays (whose titles may follow) any line.
  std::string line;
};

// An archive without songs is expected to answer 1 to 0, so range(1, 0) below stands for an empty
// directory and is not a slip in the order of the numbers.
std::string range(unsigned low, unsigned high) {
  return green("演奏番号を " + std::to_string(low) + " ～ " + std::to_string(high) +
               " の範囲で設定してください");
}
std::string unsupported(const std::string& name) {
  return red(name + " は tavik サポート外のデータです");
}
std::string transferred(const std::string& name, size_t bytes) {
  return yellow("選択データ " + name + " " + std::to_string(bytes) + " バイト転送完了");
}
const std::string kNoMemory = red("作業領域の確保に失敗しました");
const std::string kUnsupportedLz = red("未対応のＬＺ圧縮データが選択されました");

// Gives the text after the last newline that has something behind it, with its colour codes kept.
// For "a\nb" the search starts at index 2, finds the newline at 1 and returns "b". Without any
// newline the whole output is the line, and an empty output is answered first because back() needs
// a character.
std::string last_line(const std::string& out) {
  if (out.empty()) return "";
  const size_t end = out.back() == '\n' ? out.size() - 1 : out.size();
  const size_t start = out.rfind('\n', end == 0 ? 0 : end - 1);
  return out.substr(start == std::string::npos ? 0 : start + 1);
}

// The bytes are taken by value, so one good archive can serve several rows: each patch lands in a
// copy and the next row starts from the undamaged one.
Bytes with_put16(Bytes b, size_t at, uint16_t v) {
  return ByteWriter(std::move(b)).put16(at, v).take();
}
Bytes with_put32(Bytes b, size_t at, uint32_t v) {
  return ByteWriter(std::move(b)).put32(at, v).take();
}
// The smaller of the two sizes is used because resize would otherwise lengthen a short file with
// zeros. A size past the end leaves the file as it is.
Bytes cut(Bytes b, size_t size) {
  b.resize(std::min(size, b.size()));
  return b;
}

// --- fixtures -----------------------------------------------------------------------------

// A KAKY record's field rewritten in its stored (transformed) form.
Bytes kaky_put32(Bytes b, size_t record, size_t field, uint32_t v) {
  // Low byte first, each byte encoded by itself after the 16-byte header and the 20-byte records
  // before it. Record 1, field 14 is bytes 50 to 53. at() throws if a fixture is too short, so a
  // wrong index fails the test instead of writing past the vector.
  for (size_t i = 0; i < 4; ++i)
    b.at(16 + 20 * record + field + i) = kaky_encode(static_cast<uint8_t>(v >> (8 * i)));
  return b;
}
Bytes kaky_put16(Bytes b, size_t record, size_t field, uint16_t v) {
  // The same for a word: record 1, field 18 is bytes 54 and 55, the last two of that record.
  for (size_t i = 0; i < 2; ++i)
    b.at(16 + 20 * record + field + i) = kaky_encode(static_cast<uint8_t>(v >> (8 * i)));
  return b;
}
// The sizes matter: KakyEntriesOverlap counts on 300 and 200 bytes of data, 500 together.
Bytes kaky_two() {
  return kaky_archive({{"SONG1.M", play5_song(300, 1)}, {"SONG2.M", play5_song(200, 2)}});
}

// Only the first entry is a packed FMX song. The second is filler, which is enough for a row that
// expects a refusal naming the entry.
Bytes sgs_two() {
  FmxSongLayout layout;
  layout.titles = {"Title"};
  return sgs_archive({{"SONG1", fmx_packed(fmx_song(layout))}, {"SONG2", tune_filler(300, 4)}});
}

// A With-tagged archive built from its unchained index, so that any field can be wrong.
Bytes with_from_index(const Bytes& plain, const std::vector<Bytes>& songs,
                      std::optional<uint16_t> stored_size = std::nullopt) {
  // Byte 0 is stored as 5Ah whatever the plain index starts with, so the first letter of the first
  // name does not reach the file. The rest can be recovered by XORing each stored byte with the
  // one before it.
  Bytes stored(plain.size());
  if (!stored.empty()) stored[0] = 0x5A;
  // Each byte is chained to the stored byte before it, not the plain one, so the loop must run
  // upwards. With "DSONG1" the S (53h) becomes 5Ah ^ 53h = 09h, and 09h ^ 5Ah gives 53h back.
  for (size_t i = 1; i < plain.size(); ++i)
    stored[i] = static_cast<uint8_t>(stored[i - 1] ^ plain[i]);
  ByteWriter w;
  w.pad(0x1F4, 0x20).put_str(0, "With");
  // A given stored_size replaces the true index length in the header only; the index behind it
  // keeps its real size. That is how a header can claim FFFFh bytes for a single 24-byte entry.
  w.u16(stored_size.value_or(static_cast<uint16_t>(stored.size()))).u16(0).bytes(stored);
  for (const Bytes& s : songs) w.bytes(s);
  return w.take();
}
// One plain index entry of 24 bytes: a 16-byte name, the offset, the length and a zero word. It
// has to pass through with_from_index before it is in the stored form.
Bytes with_entry(const std::string& name, uint32_t offset, uint16_t length) {
  return ByteWriter().fixed(name, 16).u32(offset).u16(length).u16(0).take();
}

// The element type is spelled out because disk_archive is also called with DiskEntry in this
// table, and the type decides which kind of archive is built.
Bytes disk_two() {
  return disk_archive(std::vector<MusicArchiveEntry>{{"SONG1.WM", music60_song(300, 3)},
                                                     {"SONG2.WM", music60_song(200, 4)}});
}

// Starts are counted in 16-byte units, so the 300-byte song takes 19 units (304 bytes) and the
// second one starts at unit 19. The sizes expected in the .flk rows come from this.
Bytes flk_two() {
  return flk_archive({{"SONG1.MLO", tune_filler(300, 8)}, {"SONG2.MLO", tune_filler(200, 9)}});
}

std::vector<DataPacEntry> pac_entries() {
  return {{"BGM01.O86", nax_song(600, 11)}, {"BGM02.O86", nax_song(400, 12)}};
}

// Four songs of 300, 350, 400 and 450 bytes before packing, each with its own seed.
std::array<Bytes, 4> bgm_songs() {
  std::array<Bytes, 4> packed;
  for (size_t i = 0; i < 4; ++i)
    packed[i] = fmp3_slz1(fmp3_plain_song(300 + 50 * i, static_cast<uint32_t>(i)));
  return packed;
}

// 400 and 300 bytes, so the data file holds 700; the allbgm rows expect sizes taken from these.
AllbgmPair allbgm_two() {
  return allbgm_pair({{"SONG01", fmp3_plain_song(400, 1)}, {"SONG02", fmp3_plain_song(300, 2)}});
}

ItourFiles itour_two() {
  return itour_archive({{"SONGFP", "M", pmd_song(200, 4)}, {"SONG2FP", "M", pmd_song(150, 5)}});
}

// stored_count is the raw count word as it lies in the file, not the number of songs. Left out,
// the builder chooses it.
Bytes mus_two(std::optional<uint16_t> stored_count = std::nullopt) {
  return mus_archive({{"TITLE", "MD", mmdr_mus_entry(350, 6).file},
                      {"SE", "DAT", {0x01, 0x02, 0x03, 0x04}}},
                     stored_count)
      .file;
}

Bytes dlb_two() {
  return dlb_archive({{"song1.mmd", mmd_song("One", 400, 1)}, {"song2.mmd", mmd_song("", 300, 2)}});
}

Bytes lbx_two() {
  return lbx_archive({{"SONG1.MMD", mmd_song("One", 400, 1)}, {"SONG2.MMD", mmd_song("", 300, 2)}});
}

Bytes dat0d_two() {
  return dat0d_archive({{"TITLE.MD", mmd_song("One", 400, 1)}, {"SE.DAT", Bytes(90, 0x41)}});
}

Bytes dlb_inverted_two() {
  return inverted_dlb_archive({{"TITLE.MMD", mmd_song("One", 400, 1)}, {"SE.DAT", Bytes(70, 1)}});
}

// Returns the layout and not the finished archive, so that a row can set the count before the
// archive is built and its records scrambled.
YunoLayout yuno_two() {
  Play6SongLayout song;
  song.tag = "OPN ";
  song.tag_at = 0x30;
  YunoLayout layout;
  layout.songs = {{"TITLE.M26", play6_song(song)}, {"VOICE.PCM", song_filler(200, 3)}};
  return layout;
}

std::vector<HostileCase> cases() {
  std::vector<HostileCase> c;
  // Wraps a one-file archive as the function a row needs. The bytes are moved in and copied out on
  // each call, so the call can be repeated.
  auto one = [](Bytes b, const std::string& name) {
    return [b = std::move(b), name] { return std::vector<File>{{name, b}}; };
  };

  // music.bin: the count is the signature; only the lengths can be wrong.
  c.push_back({"MusicBinSongPastTheEnd",
               {"fmp"},
               {"music.bin", "2"},
               one(cut(music_bin(short_music_bin_songs(24)), 50 + kMusicBin24First), "music.bin"),
               1,
               unsupported("music.bin")});
  // Song 1 starts at byte 50, so a file cut at 150 bytes leaves 100 of it, and these are played.
  // The row before it leaves no byte of song 2 and expects a refusal.
  c.push_back({"MusicBinSongCutShort",
               {"fmp"},
               {"music.bin", "1"},
               one(cut(music_bin(short_music_bin_songs(24)), 50 + 100), "music.bin"),
               0,
               transferred("music.bin", 100)});

  // LIB: the count at 10, 16-byte records (name, 32-bit length) from 16.
  {
    const Bytes lib =
        lib_archive({{"SONG1.FMP", short_fmp_song(5)}, {"SONG2.M", pmd_song(100, 2)}});
    c.push_back({"LibNoEntries",
                 {"fmp"},
                 {"x.dat", "1"},
                 one(with_put16(lib, 10, 0), "x.dat"),
                 5,
                 range(1, 0)});
    // The second record is still in the file, but the count rules: song 2 of 1 is out of range.
    c.push_back({"LibOneEntry",
                 {"fmp"},
                 {"x.dat", "2"},
                 one(with_put16(lib, 10, 1), "x.dat"),
                 5,
                 range(1, 1)});
    // Number 65,535 is within the count, so the range message does not apply. Its record would
    // start at 16 + 65,534 * 16 = 1,048,560, far past the end, and the run is expected to be
    // refused with exit code 1 instead of 5.
    c.push_back({"LibDirectoryOf65535",
                 {"fmp"},
                 {"x.dat", "65535"},
                 one(with_put16(lib, 10, 0xFFFF), "x.dat"),
                 1,
                 unsupported("")});
    // Byte 44 is the length in the second record. The low word of 20000h is 0, and a transfer of 0
    // bytes that ends with exit code 0 is what the row expects.
    c.push_back({"LibLengthAbove64K",
                 {"fmp", "pmd"},
                 {"x.dat", "2"},
                 one(with_put32(lib, 16 + 16 + 12, 0x20000), "x.dat"),
                 0,
                 transferred("SONG2.M", 0)});
    // A LIB record has no offset, so a song starts after the lengths of the entries before it. The
    // damage is therefore done to the first record, while the second is the one asked for.
    c.push_back({"LibOffsetPastTheEnd",
                 {"fmp", "pmd"},
                 {"x.dat", "2"},
                 one(with_put32(lib, 16 + 12, 0x7FFFFFF0), "x.dat"),
                 0,
                 transferred("SONG2.M", 0)});
    // The 12 letters fill the name field completely, and the length follows at once. The full name
    // and the undamaged size together show that reading stopped at the field's end.
    Bytes no_nul = lib;
    ByteWriter w(no_nul);
    w.put_str(16 + 16, "ABCDEFGHIJ.M");
    c.push_back({"LibNameWithoutNul",
                 {"fmp", "pmd"},
                 {"x.dat", "2"},
                 one(w.take(), "x.dat"),
                 0,
                 transferred("ABCDEFGHIJ.M", pmd_song(100, 2).size())});
  }

  // KAKY: the count ends at the first record whose byte 13 is not AAh.
  c.push_back({"KakyNoRecords",
               {"play5"},
               {"x.dat", "1"},
               one(kaky_archive({}, true), "x.dat"),
               5,
               range(1, 0)});
  // The file ends right after two 20-byte records (16 + 40 = 56 bytes), so there is no record to
  // end the count. The end of the file must do so, which leaves songs 1 and 2.
  c.push_back(
      {"KakyRecordsRunToTheEnd",
       {"play5"},
       {"x.dat", "3"},
       one(cut(kaky_archive({{"A.M", play5_song(10, 1)}, {"B.M", play5_song(10, 2)}}, false),
               16 + 40),
           "x.dat"),
       5,
       range(1, 2)});
  c.push_back({"KakyPositionPastTheEnd",
               {"play5"},
               {"x.dat", "2"},
               one(kaky_put32(kaky_two(), 1, 14, 0x00FFFFFF), "x.dat"),
               1,
               unsupported("SONG2.M")});
  // SONG2 is pointed at SONG1's data and given a length of FFFFh. From there the file holds only
  // 300 + 200 bytes, so 500 are transferred.
  c.push_back({"KakyEntriesOverlap",
               {"play5"},
               {"x.dat", "2"},
               one(kaky_put16(kaky_put32(kaky_two(), 1, 14,
                                         kaky_data_start({{"SONG1.M", play5_song(300, 1)},
                                                          {"SONG2.M", play5_song(200, 2)}},
                                                         0)),
                              1, 18, 0xFFFF),
                   "x.dat"),
               0,
               transferred("SONG2.M", 500)});

  // SGS.D: the count at 12, 32-byte records (name 24, length, position at 28) from 16.
  c.push_back({"SgsNoEntries",
               {"fmx"},
               {"x.dat", "1"},
               one(with_put16(sgs_two(), 12, 0), "x.dat"),
               5,
               range(1, 0)});
  // As with LIB, the number passes the count and the record itself is missing: it would start at
  // 16 + 65,534 * 32 = 2,097,104.
  c.push_back({"SgsDirectoryOf65535",
               {"fmx"},
               {"x.dat", "65535"},
               one(with_put16(sgs_two(), 12, 0xFFFF), "x.dat"),
               1,
               unsupported("")});
  c.push_back({"SgsPositionPastTheEnd",
               {"fmx"},
               {"x.dat", "1"},
               one(with_put32(sgs_two(), 16 + 28, 0x12345678), "x.dat"),
               1,
               unsupported("SONG1")});
  {
    ByteWriter w(sgs_two());
    w.put_str(16 + 32, "ABCDEFGHIJKLMNOPQRSTUVWX");  // all 24 name bytes, no NUL
    c.push_back({"SgsNameWithoutNul",
                 {"fmx"},
                 {"x.dat", "2"},
                 one(w.take(), "x.dat"),
                 1,
                 unsupported("ABCDEFGHIJKLMNOPQRSTUVWX")});
  }

  // With: the index size at 1F4h, the chained index from 1F8h.
  c.push_back({"WithEmptyIndex",
               {"music60"},
               {"x.dat", "1"},
               one(with_from_index({}, {}), "x.dat"),
               5,
               range(1, 0)});
  // The index is said to be 65,535 bytes long but the file ends well before that. The refusal
  // still has to name the first entry, which is wholly present.
  c.push_back(
      {"WithIndexPastTheEnd",
       {"music60"},
       {"x.dat", "1"},
       one(with_from_index(with_entry("DSONG1", 0, 300), {music60_song(300, 1)}, 0xFFFF), "x.dat"),
       1,
       unsupported("DSONG1")});
  c.push_back({"WithOffsetPastTheEnd",
               {"music60"},
               {"x.dat", "1"},
               one(with_from_index(
                       concat({with_entry("DSONG1", 0x7FFFFFF0, 300), with_entry("ZZEND", 0, 0)}),
                       {music60_song(300, 1)}),
                   "x.dat"),
               1,
               unsupported("DSONG1")});

  // disk: the count at 0, 19-byte records (name 13, length, offset) from 2.
  c.push_back({"DiskCountPastTheDirectory",
               {"music60"},
               {"disk1.dat", "200"},
               one(with_put16(disk_two(), 0, 255), "disk1.dat"),
               1,
               unsupported("")});
  c.push_back({"DiskOffsetPastTheEnd",
               {"music60"},
               {"disk1.dat", "2"},
               one(with_put32(disk_two(), 2 + 19 + 0x0F, 0x00FFFFFF), "disk1.dat"),
               0,
               transferred("SONG2.WM", 0)});
  // SONG2 is the last entry, so a length of FFFFh is cut to the 200 bytes left in the file.
  c.push_back({"DiskLengthPastTheEnd",
               {"music60"},
               {"disk1.dat", "2"},
               one(with_put16(disk_two(), 2 + 19 + 0x0D, 0xFFFF), "disk1.dat"),
               0,
               transferred("SONG2.WM", 200)});

  // offset-table: 128 words of song offsets.
  {
    const Bytes table = offset_table_archive({music60_song(300, 5), music60_song(200, 6)});
    // Word 1 is both the end of song 1 and the start of song 2. 80h lies inside the 256-byte
    // table, below any song, so song 1 would end before it starts and 0 bytes are transferred.
    c.push_back({"OffsetTableDescending",
                 {"music60"},
                 {"x.dat", "1"},
                 one(with_put16(table, 2, 0x0080), "x.dat"),
                 0,
                 transferred("x.dat", 0)});
    c.push_back({"OffsetTablePastTheEnd",
                 {"music60"},
                 {"x.dat", "2"},
                 one(with_put16(table, 2, 0xFFF0), "x.dat"),
                 0,
                 transferred("x.dat", 0)});
    Bytes full = table;
    // Fills words 1 to 126 with rising offsets, 0102h to 01FCh. With word 0 that makes 127 songs;
    // word 127, at byte 254, is left alone and song 128 is out of range.
    for (size_t i = 2; i < 254; i += 2)
      full = with_put16(full, i, 0x0100 + static_cast<uint16_t>(i));
    c.push_back(
        {"OffsetTableFull", {"music60"}, {"x.dat", "128"}, one(full, "x.dat"), 5, range(1, 127)});
  }

  // .flk: 32 records (start in 16-byte units, name at 4) before the data at 200h.
  c.push_back(
      {"FlkNoEntries", {"music68"}, {"x.flk", "1"}, one(flk_archive({}), "x.flk"), 5, range(1, 0)});
  // FFF0h units of 16 bytes is position 1,048,320 in the data, past the end of this small file.
  c.push_back({"FlkStartPastTheEnd",
               {"music68"},
               {"x.flk", "2"},
               one(with_put16(flk_two(), 16, 0xFFF0), "x.flk"),
               0,
               transferred("SONG2.MLO", 0)});
  // A song runs to the start of the next one. Moving the first start from unit 0 to 5 leaves 19 -
  // 5 = 14 units, which is 224 bytes.
  c.push_back({"FlkEntriesOverlap",
               {"music68"},
               {"x.flk", "1"},
               one(with_put16(flk_two(), 0, 5), "x.flk"),
               0,
               transferred("SONG1.MLO", 224)});
  {
    // The 12 letters fill bytes 4 to 15, up to the next record. The size of 304 is the 300-byte
    // song rounded up to whole units.
    ByteWriter w(flk_two());
    w.put_str(4, "ABCDEFGH.MLO");
    c.push_back({"FlkNameWithoutNul",
                 {"music68"},
                 {"x.flk", "1"},
                 one(w.take(), "x.flk"),
                 0,
                 transferred("ABCDEFGH.MLO", 304)});
  }

  // data.pac: the count byte at 0, 32-byte records (name, offset, length at 24) from 10h.
  c.push_back({"DataPacNoEntries",
               {"nax"},
               {"data.pac", "1"},
               one(data_pac({}), "data.pac"),
               5,
               range(1, 0)});
  c.push_back({"DataPacCountPastTheDirectory",
               {"nax"},
               {"data.pac", "255"},
               one(ByteWriter(data_pac(pac_entries())).put8(0, 255).take(), "data.pac"),
               1,
               unsupported("")});
  c.push_back({"DataPacLengthAbove64K",
               {"nax"},
               {"data.pac", "2"},
               one(with_put32(data_pac(pac_entries()), 16 + 32 + 24, 0x30000), "data.pac"),
               0,
               transferred("BGM02.O86", 0)});
  c.push_back({"DataPacOffsetPastTheEnd",
               {"nax"},
               {"data.pac", "1"},
               one(with_put32(data_pac(pac_entries()), 16 + 16, 0x7FFFFF00), "data.pac"),
               0,
               transferred("BGM01.O86", 0)});

  // bgm: four paragraph numbers.
  c.push_back({"BgmTableDescending",
               {"fmp3"},
               {"bgm01.bgm", "2"},
               one(with_put16(bgm_archive(bgm_songs()), 2, 0), "bgm01.bgm"),
               1,
               unsupported("bgm01.bgm")});
  // Byte 6 is the start of song 4, and FFFFh paragraphs is position 1,048,560. These songs are
  // packed, and a missing one is expected to be refused, where the .flk row above expects a
  // transfer of 0 bytes.
  c.push_back({"BgmTablePastTheEnd",
               {"fmp3"},
               {"bgm01.bgm", "4"},
               one(with_put16(bgm_archive(bgm_songs()), 6, 0xFFFF), "bgm01.bgm"),
               1,
               unsupported("bgm01.bgm")});

  // allbgm.hed: 118 records of a name and a position in allbgm.dat.
  c.push_back({"AllbgmPositionsDescending",
               {"fmp3"},
               {"allbgm.hed", "1"},
               [] {
                 // The position in the second record closes song 1. With 0 there it no longer lies
                 // behind the song's start, and the row expects the whole data file, 400 + 300
                 // bytes.
                 AllbgmPair p = allbgm_two();
                 return std::vector<File>{{"allbgm.hed", with_put32(p.index, 20 + 16, 0)},
                                          {"allbgm.dat", p.data}};
               },
               0,
               transferred("SONG01", 700)});
  c.push_back({"AllbgmPositionPastTheEnd",
               {"fmp3"},
               {"allbgm.hed", "2"},
               [] {
                 // The third record closes song 2. Its position is far past the end, so the song
                 // stops with the file, at its own 300 bytes.
                 AllbgmPair p = allbgm_two();
                 return std::vector<File>{{"allbgm.hed", with_put32(p.index, 40 + 16, 0x7FFFFFFF)},
                                          {"allbgm.dat", p.data}};
               },
               0,
               transferred("SONG02", 300)});
  c.push_back({"AllbgmIndexCutShort",
               {"fmp3"},
               {"allbgm.hed", "117"},
               [] {
                 // 60 bytes are three whole 20-byte records. Song 117 is still a valid number
                 // because the format fixes the record count, so a missing record is expected to
                 // give an empty transfer and not a range message.
                 AllbgmPair p = allbgm_two();
                 return std::vector<File>{{"allbgm.hed", cut(p.index, 60)}, {"allbgm.dat", p.data}};
               },
               0,
               transferred("", 0)});

  // itour_ idf: 15-byte records (name, extension, position) into the .fsp file.
  c.push_back({"ItourPositionsDescending",
               {"pmd"},
               {"itour_a.idf", "1"},
               [] {
                 ItourFiles f = itour_two();
                 return std::vector<File>{{"itour_a.idf", with_put32(f.idf, 15 + 11, 0)},
                                          {"itour_a.fsp", f.fsp}};
               },
               0,
               transferred("SONGFP.M", 516)});
  c.push_back({"ItourPositionPastTheEnd",
               {"pmd"},
               {"itour_a.idf", "2"},
               [] {
                 // Here the damaged position is the start of the song asked for, not its end, so
                 // nothing is left to transfer. The expected name is the record's name and
                 // extension joined by a dot.
                 ItourFiles f = itour_two();
                 return std::vector<File>{{"itour_a.idf", with_put32(f.idf, 15 + 11, 0x7FFFFFFF)},
                                          {"itour_a.fsp", f.fsp}};
               },
               0,
               transferred("SONG2FP.M", 0)});

  // The KZD bank: songs split by their "KZD" signature.
  {
    // The two songs make a file of 80,000 bytes, more than 16 bits can count. Song 1 must still
    // end at the second signature, at 40,000.
    Bytes big = kzd_bank({cmd_song(40000, 1), cmd_song(40000, 2)});
    c.push_back({"KzdBankAbove64K",
                 {"cmd"},
                 {"bgm.kpn", "1"},
                 one(big, "bgm.kpn"),
                 0,
                 transferred("bgm.kpn", 40000)});
  }

  // MUS: the count word less 3F75h, the scrambled records at the end of the file.
  c.push_back(
      {"MusNoSongs", {"mmdr"}, {"x.dat", "1"}, one(mus_two(0x3F75), "x.dat"), 5, range(1, 0)});
  // FFFFh less 3F75h is C08Ah, or 49,290 records, which the file is far too short to hold at its
  // end.
  c.push_back({"MusCountPastTheFile",
               {"mmdr"},
               {"x.dat", "1"},
               one(mus_two(0xFFFF), "x.dat"),
               1,
               unsupported("x.dat")});

  // The 13-song MMD archive: fixed starts.
  {
    // 13 songs of 200 to 320 bytes. The file is then cut at the sixth span, so song 13 has no data
    // and the run answers with the message for unknown compression.
    std::vector<Bytes> songs;
    for (uint32_t i = 0; i < 13; ++i) songs.push_back(mmd_song("", 200 + 10 * i, i + 1));
    const MmdArchive a = mmd_13_archive(songs);
    c.push_back({"MmdArchiveCutShort",
                 {"mmd"},
                 {"x.dat", "13"},
                 one(cut(a.file, a.spans[5].first), "x.dat"),
                 1,
                 kUnsupportedLz});
  }

  // dlb: the count at 16h, 21-byte records (name 13, offset, length) from 18h.
  c.push_back({"DlbNoEntries",
               {"mmd"},
               {"x.dat", "1"},
               one(with_put16(dlb_two(), 0x16, 0), "x.dat"),
               5,
               range(1, 0)});
  c.push_back({"DlbDirectoryOf65535",
               {"mmd"},
               {"x.dat", "65535"},
               one(with_put16(dlb_two(), 0x16, 0xFFFF), "x.dat"),
               1,
               unsupported("x.dat")});
  c.push_back({"DlbOffsetPastTheEnd",
               {"mmd"},
               {"x.dat", "1"},
               one(with_put32(dlb_two(), 0x18 + 13, 0x7FFFFFFF), "x.dat"),
               0,
               transferred("song1.mmd", 0)});

  // lbx: the count and the directory's offset in the last six bytes.
  {
    const Bytes lbx = lbx_two();
    c.push_back({"LbxNoEntries",
                 {"mmd"},
                 {"x.lbx", "1"},
                 one(with_put16(lbx, lbx.size() - 6, 0), "x.lbx"),
                 5,
                 range(1, 0)});
    // The directory is said to start at the tail's own count word, so only the six bytes of the
    // tail could be read as a record.
    c.push_back(
        {"LbxDirectoryIsItself",
         {"mmd"},
         {"x.lbx", "1"},
         one(with_put32(lbx, lbx.size() - 4, static_cast<uint32_t>(lbx.size() - 6)), "x.lbx"),
         1,
         unsupported("x.lbx")});
    c.push_back({"LbxDirectoryPastTheEnd",
                 {"mmd"},
                 {"x.lbx", "1"},
                 one(with_put32(lbx, lbx.size() - 4, 0x7FFFFFFF), "x.lbx"),
                 1,
                 unsupported("x.lbx")});
    // The count only limits the song number. The directory itself is intact, so song 2 is found
    // and transferred in full.
    c.push_back({"LbxCountOf65535",
                 {"mmd"},
                 {"x.lbx", "2"},
                 one(with_put16(lbx, lbx.size() - 6, 0xFFFF), "x.lbx"),
                 0,
                 transferred("SONG2.MMD", mmd_song("", 300, 2).size())});
    // Two bytes cannot hold the six-byte tail, and size - 6 would wrap around in unsigned
    // arithmetic. The file is expected to count as an archive without songs.
    c.push_back({"LbxFileShorterThanItsTail",
                 {"mmd"},
                 {"x.lbx", "1"},
                 one(Bytes{0x41, 0x42}, "x.lbx"),
                 5,
                 range(1, 0)});
  }

  // disk_*.cat with disk_*.lib: records past the library's end.
  c.push_back({"DiskCatalogPastTheLibrary",
               {"mmd", "pmd"},
               {"disk_1.cat", "1"},
               [] {
                 // TITLE is given 100000h and the library is cut to 64 bytes, so the catalogue
                 // names a song whose data is not there.
                 const DiskArchive d = disk_archive(std::vector<DiskEntry>{
                     {"TITLE", disk_mmd_entry(mmd_song("T", 300, 1)), 0x100000},
                     {"SE_DATA", Bytes(120, 0x41)}});
                 return std::vector<File>{{"disk_1.cat", d.cat}, {"disk_1.lib", cut(d.lib, 64)}};
               },
               1,
               unsupported("TITLE")});

  // The "0d" .dat archive: the index size (+ 16) in the last two bytes.
  {
    // The last word less 16 is the index size: FFFFh asks for 65,519 bytes, more than the file
    // has, and 16 asks for none. Both are expected to count as an empty directory.
    const Bytes dat = dat0d_two();
    c.push_back({"Dat0dIndexLargerThanTheFile",
                 {"mmd"},
                 {"bgm0d.dat", "1"},
                 one(with_put16(dat, dat.size() - 2, 0xFFFF), "bgm0d.dat"),
                 5,
                 range(1, 0)});
    c.push_back({"Dat0dIndexOfNothing",
                 {"mmd"},
                 {"bgm0d.dat", "1"},
                 one(with_put16(dat, dat.size() - 2, 16), "bgm0d.dat"),
                 5,
                 range(1, 0)});
  }

  // DLB: the index length at 12 (stored inverted).
  {
    // The length is stored inverted, so the rows invert what the reader should see: 000Fh in the
    // file reads as FFF0h (65,520 bytes), and FFFFh reads as 0.
    const Bytes dlb = dlb_inverted_two();
    c.push_back({"DlbIndexPastTheEnd",
                 {"mmd"},
                 {"x.dlb", "1"},
                 one(with_put16(dlb, 12, static_cast<uint16_t>(~0xFFF0)), "x.dlb"),
                 5,
                 range(1, 0)});
    c.push_back({"DlbIndexOfNothing",
                 {"mmd"},
                 {"x.dlb", "1"},
                 one(with_put16(dlb, 12, static_cast<uint16_t>(~0)), "x.dlb"),
                 5,
                 range(1, 0)});
  }

  // yuno_: the count at 0, scrambled 20-byte records from 4.
  c.push_back({"YunoNoSongs",
               {"play6"},
               {"yuno_a", "1"},
               [] {
                 YunoLayout s = yuno_two();
                 s.count = 0;
                 return std::vector<File>{{"yuno_a", yuno_archive(s).file}};
               },
               5,
               range(1, 0)});
  c.push_back({"YunoCountOf65535",
               {"play6"},
               {"yuno_a", "65535"},
               [] {
                 // 65,535 records of 20 bytes would take 1,310,700 bytes. This row expects the
                 // failed memory request, where the other oversized counts end as not supported or
                 // out of range.
                 YunoLayout s = yuno_two();
                 s.count = 0xFFFF;
                 return std::vector<File>{{"yuno_a", yuno_archive(s).file}};
               },
               9,
               kNoMemory});
  return c;
}

// GoogleTest finds this by the type's namespace and prints the label for a failing row. Without it
// the row would appear as a dump of its raw bytes.
void PrintTo(const HostileCase& c, std::ostream* os) {
  *os << c.label;
}

class HostileArchive : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileArchive, EndsWithOneClearMessage) {
  const HostileCase& c = GetParam();
  World w;
  for (const std::string& r : c.residents) w.load(r);
  // Resident in each row, so a refusal cannot come from its absence. ASSERT stops here because a
  // run without it would test something else.
  ASSERT_EQ(w.taviksp({"65520"}).code, 0);
  for (const File& f : c.files()) w.write_file(f.name, f.bytes);
  const RunResult r = w.tavik(c.args);
  // The output is converted to UTF-8 only for the failure text; the comparisons below use the
  // bytes as printed.
  EXPECT_EQ(r.code, c.code) << cp932_to_utf8_lossy(r.out);
  if (c.code == 0) {
    EXPECT_NE(r.out.find(c.line), std::string::npos) << cp932_to_utf8_lossy(r.out);
  } else {
    // The whole last line must match, colour included, so a refusal followed by further text
    // fails.
    EXPECT_EQ(last_line(r.out), c.line) << cp932_to_utf8_lossy(r.out);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, HostileArchive, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<HostileCase>& i) {
                           // The label becomes part of the test's name, so it must be unique in
                           // the table and hold only letters, digits or underscores.
                           return i.param.label;
                         });

}  // namespace
}  // namespace tavik::test
