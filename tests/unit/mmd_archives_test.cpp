// The archives in front of MMD.COM: the fixed 13-song archive (row 33) and the dlb and lbx
// archives (rows 34 and 35), whose entries go to MMD.COM or PMD.COM.
#include <gtest/gtest.h>

#include "tests/builders/mmd.h"
#include "tests/builders/pmd.h"
#include "tests/support/world.h"
#include "tests/unit/mmd_test_util.h"

namespace tavik::test {
namespace {

const std::vector<std::vector<uint8_t>>& thirteen_songs() {
  static const auto songs = [] {
    std::vector<std::vector<uint8_t>> v;
    for (int k = 1; k <= 13; ++k)
      v.push_back(mmd_song("Song " + std::to_string(k), 400 + 30 * k, static_cast<uint32_t>(k)));
    return v;
  }();
  return songs;
}

void put_at(std::vector<uint8_t>& file, size_t at, std::initializer_list<uint8_t> bytes) {
  for (uint8_t b : bytes) file.at(at++) = b;
}

const std::string kUnsupportedLz = red("未対応のＬＺ圧縮データが選択されました");

// Song n runs from its fixed start to the next (song 1 from 22h, its mark at 20h; song 13
// to the end of the file) and unpacks in mode 7.
TEST(Mmd13Archive, PlaysSongN) {
  const MmdArchive a = mmd_13_archive(thirteen_songs());
  ASSERT_EQ(a.spans[0], (std::pair<size_t, size_t>{0x22, 0x1CF0}));
  ASSERT_EQ(a.spans[12].first, 0xD43Du);
  for (int n : {1, 2, 13}) {
    SCOPED_TRACE(n);
    World w{"mmd"};
    const RunResult r = w.play("mmdsong.bin", a.file, {std::to_string(n)});
    const auto [begin, end] = a.spans[static_cast<size_t>(n - 1)];
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, banner() + archive_line() + mmd_lines() + "\n" +
                         transfer_line("mmdsong.bin", end - begin) +
                         mmd_title("Song " + std::to_string(n)));
    EXPECT_EQ(ax_of(calls_on(w.machine, 0x61)), kMmdCopyCalls);
    expect_mmd_holds(w, a.unpacked[static_cast<size_t>(n - 1)]);
  }
}

TEST(Mmd13Archive, SongNumberOutsideOneToThirteen) {
  const MmdArchive a = mmd_13_archive(thirteen_songs());
  for (const auto& number : std::vector<std::vector<std::string>>{{}, {"0"}, {"14"}}) {
    World w{"mmd"};
    w.write_file("mmdsong.bin", a.file);
    const RunResult r = w.tavik(run_args("mmdsong.bin", number));
    EXPECT_EQ(r.code, 5);
    EXPECT_EQ(r.out, banner() + archive_line() + range_line(1, 13));
    EXPECT_TRUE(calls_on(w.machine, 0x61).empty());
  }
}

// A mark other than 1 is a packing the player does not undo: after the probe and the
// buffer call it ends, with nothing stopped or copied.
TEST(Mmd13Archive, UnknownPackingMarkStopsNothing) {
  struct Case {
    int song;
    uint16_t mark;
  };
  for (const Case& c : {Case{1, 0x0000}, Case{7, 0x0002}, Case{13, 0x0101}}) {
    SCOPED_TRACE(c.song);
    const MmdArchive a = mmd_13_archive(thirteen_songs(), {{c.song, c.mark}});
    World w{"mmd"};
    const RunResult r = w.play("mmdsong.bin", a.file, {std::to_string(c.song)});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, banner() + archive_line() + mmd_lines() + "\n" + kUnsupportedLz);
    EXPECT_EQ(ax_of(calls_on(w.machine, 0x61)), (std::vector<int>{0x0600}));
    EXPECT_EQ(w.record("mmd").state, "idle");
  }
}

// dlb: ".mmd" entries to MMD, ".mmm" entries to PMD, tested case-sensitively on the name
// as stored; anything else is named in the not-supported message.
TEST(DlbArchive, EntriesGoByTheirNames) {
  const auto mmd = mmd_song("From dlb", 700, 2);
  PmdSongLayout layout;
  layout.memos = pmd_memos("", {"Dlb PMD"});
  const auto pmd = pmd_song(layout);
  const auto file = dlb_archive({{"song.mmd", mmd}, {"SONG.MMD", mmd}, {"song.mmm", pmd}});
  const EntryCase cases[] = {
      {"1", 0,
       archive_line() + mmd_lines() + "\n" + transfer_line("song.mmd", mmd.size()) +
           mmd_title("From dlb"),
       "mmd", mmd, nullptr},
      {"2", 1, archive_line() + unsupported_entry_line("SONG.MMD"), "", {}, nullptr},
      {"3", 0,
       archive_line() + pmd_lines() + "\n" + transfer_line("song.mmm", pmd.size()) +
           memo_block({"Dlb PMD"}),
       "pmd", pmd, [](World& w) { EXPECT_EQ(w.record("pmd").file, "song.mmm"); }},
      {"4", 5, archive_line() + range_line(1, 3), "", {}, nullptr},
  };
  for (const EntryCase& c : cases) expect_entry({{"music.snd", file}}, c);
}

// lbx: the entry's first bytes choose PMD (00h 1Ah 00h) before MMD (00h at 3, 4 and 8),
// whatever the name says; the name is cut at its first space and at 12 characters.
TEST(LbxArchive, EntriesGoByTheirFirstBytes) {
  const auto mmd = mmd_song("From lbx", 650, 4);
  const auto pmd = pmd_song(500, 6);
  std::vector<uint8_t> other(200, 0x41);
  const auto file =
      lbx_archive({{"SONG", mmd}, {"SONG.MMD", pmd}, {"ABCDEFGH.MMD", mmd}, {"SONG.PCM", other}});
  const EntryCase cases[] = {
      {"1", 0,
       archive_line() + mmd_lines() + "\n" + transfer_line("SONG", mmd.size()) +
           mmd_title("From lbx"),
       "mmd", mmd, nullptr},
      {"2", 0, archive_line() + pmd_lines() + "\n" + transfer_line("SONG.MMD", pmd.size()), "pmd",
       pmd, nullptr},
      {"3", 0,
       archive_line() + mmd_lines() + "\n" + transfer_line("ABCDEFGH.MMD", mmd.size()) +
           mmd_title("From lbx"),
       "mmd", mmd, nullptr},
      {"4", 1, archive_line() + unsupported_entry_line("SONG.PCM"), "", {}, nullptr},
      {"0", 5, archive_line() + range_line(1, 4), "", {}, nullptr},
  };
  for (const EntryCase& c : cases) expect_entry({{"music.lbx", file}}, c);
}

// A directory record that lies outside the file names no entry: the message names the
// archive, not whatever bytes stand (or do not) where the record should be.
TEST(ArchiveDirectory, RecordOutsideTheFileNamesTheArchive) {
  const auto song = mmd_song("Damaged", 300, 9);
  auto dlb = dlb_archive({{"song.mmd", song}});
  put_at(dlb, 0x16, {0xFF, 0xFF});  // 65,535 songs
  auto lbx = lbx_archive({{"SONG.MMD", song}});
  put_at(lbx, lbx.size() - 4, {0xF0, 0xFF, 0x00, 0x00});  // the directory at FFF0h
  struct Case {
    std::string name;
    std::vector<uint8_t> file;
    std::string number;
  };
  const Case cases[] = {{"music.snd", dlb, "65535"}, {"music.lbx", lbx, "1"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World w{"mmd"};
    const RunResult r = w.play(c.name, c.file, {c.number});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, banner() + archive_line() + unsupported_entry_line(c.name));
    EXPECT_TRUE(calls_on(w.machine, 0x61).empty());
  }
}

}  // namespace
}  // namespace tavik::test
