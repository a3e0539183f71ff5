// Writes the seed corpora of the fuzz targets: for the player, one input per chain row
// (and one per branch of the archives that lead to several drivers), each a game file
// made by the test builders with the stand-ins and companion files its row plays with;
// for the codecs, images made by the packers for every mode.
//
// Usage: tavik_fuzz_corpus PLAYER_DIR CODEC_DIR
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz/scenario.h"
#include "tests/builders/bytes.h"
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

namespace tavik::fuzz {
namespace {

using test::ByteWriter;
using Bytes = std::vector<uint8_t>;

// Variant flags a seed gets unless its row asks for more. Rows that need another flag OR it onto
// this one, so the buffer variant stays set in them too.
constexpr uint16_t kBuffer = kVariantTaviksp;

// Fills one player input. The defaults stand for no song number, no companion files and the plain
// buffer variant. Since variants comes last, a row that sets only this must still spell out
// std::nullopt and {} before it. The arguments are taken by value and moved on, so callers can
// hand over temporaries without a copy.
Seed seed(std::string name, Bytes file, std::vector<std::string> residents,
          std::optional<int32_t> song = std::nullopt, std::vector<NamedFile> companions = {},
          uint16_t variants = kBuffer) {
  Seed s;
  s.name = std::move(name);
  s.file = std::move(file);
  s.residents = std::move(residents);
  s.song = song;
  s.companions = std::move(companions);
  s.variants = variants;
  // The same for every seed: 65520 is FFF0h, the largest multiple of 16 that still fits in 16
  // bits.
  s.taviksp_size = 65520;
  return s;
}

// A short FMP song for use inside archives or as a plain entry. seed_no varies the song, so that
// entries of one archive can be told apart; pad_to goes to the builder unchanged, and 0 is the
// value for callers that need no particular size.
Bytes small_fmp(uint32_t seed_no, size_t pad_to = 0) {
  test::FmpSongLayout layout;
  layout.header_at = 2;
  layout.comment = {0x00};
  layout.body = 10;
  layout.seed = seed_no;
  layout.pad_to = pad_to;
  return test::fmp_song(layout);
}

// Builds a bank of count songs. A count of 24 takes the 24-song constant for its first song, and
// any other count takes the 35-song one, so only 24 and 35 make sense here.
Bytes music_bin(size_t count) {
  std::vector<Bytes> songs;
  const size_t first = count == 24 ? test::kMusicBin24First : test::kMusicBin35First;
  // Only song 0 is padded to the layout's fixed value. The others ask for 40 + 7 * i, so i = 1
  // gives 47 and i = 23 gives 201, which makes every later song's padding differ from its
  // neighbour's. Seeds start at 1 and do not repeat within the bank.
  for (size_t i = 0; i < count; ++i)
    songs.push_back(small_fmp(static_cast<uint32_t>(i + 1), i == 0 ? first : 40 + 7 * i));
  return test::music_bin(songs);
}

// A PMD song whose memos name sample_file. The name is stored as given, so a caller can pass a
// plain name or one with a path in it.
Bytes pmd_with_samples(const std::string& sample_file) {
  test::PmdSongLayout layout;
  layout.memos = test::pmd_memos(sample_file, {"Title", "Composer", "Arranger"});
  layout.body = 120;
  return test::pmd_song(layout);
}

// The song behind rows 10, 11 and 12: the first two wrap it with fmx_packed, the last one uses it
// as it is.
Bytes fmx_plain() {
  test::FmxSongLayout layout;
  layout.titles = {"Title", "Composer"};
  return test::fmx_song(layout);
}

// A plain FMP3 song with its first byte forced to 01h. The size must be at least 1, because the
// byte is overwritten without a check. Rows 16 and 17 use the same packing and differ in whether
// this byte was set.
Bytes fmp3_song_01(size_t size, uint32_t seed_no) {
  Bytes song = test::fmp3_plain_song(size, seed_no);
  song[0] = 0x01;
  return song;
}

// Builds the player seeds as pairs of label and seed. The label becomes the file name in
// PLAYER_DIR, so it must be unique and valid as a file name: a second seed with the same label
// would overwrite the first one on disk. A suffix after the row number tells variants of one row
// apart.
std::vector<std::pair<std::string, Seed>> player_seeds() {
  std::vector<std::pair<std::string, Seed>> out;
  auto add = [&](std::string label, Seed s) { out.emplace_back(std::move(label), std::move(s)); };

  // FMP songs and their archives.
  add("row01", seed("music.bin", music_bin(24), {"fmp"}, 1));
  add("row02", seed("music.bin", music_bin(35), {"fmp"}, 3));
  // The row03 pair shares one archive and one set of residents. Only the song number differs: 1
  // asks for the FMP entry and 2 for the PMD entry, so each branch gets its own seed.
  add("row03-fmp",
      seed("x.dat",
           test::lib_archive({{"SONG1.FMP", small_fmp(5)}, {"SONG2.M", test::pmd_song(100, 2)}}),
           {"fmp", "pmd"}, 1));
  add("row03-pmd",
      seed("x.dat",
           test::lib_archive({{"SONG1.FMP", small_fmp(5)}, {"SONG2.M", test::pmd_song(100, 2)}}),
           {"fmp", "pmd"}, 2));
  {
    test::FmpSongLayout layout;
    layout.comment = test::fmp_comment({"Title line", "Second line"});
    add("row04", seed("x.dat", test::fmp_song(layout), {"fmp"}));
    // The layout is changed only after row04 was built from it, so the two seeds differ in this
    // flag and in the FMP version bits of the variants, and in nothing else.
    layout.extend = true;
    add("row04-extend", seed("x.dat", test::fmp_song(layout), {"fmp"}, std::nullopt, {},
                             kBuffer | (2u << kVariantFmpVersionShift)));
  }

  // MMDR and the MUS archive.
  add("row05", seed("x.dat", test::mmdr_song(11, 400, 1).file, {"mmdr"}, std::nullopt, {},
                    kBuffer | kVariantMmdrOld));
  {
    // Entry 1 is an MMDR song and entry 2 a PMD song packed with LZ mode 6. Entry 3 holds four
    // bytes of other data that no seed selects. Unlike the row03 pair, each seed here loads only
    // the driver that its own entry needs.
    const test::MusArchive mus =
        test::mus_archive({{"TITLE", "MD", test::mmdr_mus_entry(350, 6).file},
                           {"ABCDEFGH", "FM", test::lz_pack(6, test::pmd_song(300, 5))},
                           {"SE", "DAT", {0x01, 0x02, 0x03, 0x04}}});
    add("row06-mmdr", seed("x.dat", mus.file, {"mmdr"}, 1));
    add("row06-pmd", seed("x.dat", mus.file, {"pmd"}, 2));
  }
  // The same builder as in row05, but with the name song.md and without the kVariantMmdrOld flag.
  add("row07", seed("song.md", test::mmdr_song(12, 400, 2).file, {"mmdr"}));

  // PLAY5 and FMX.
  add("row08", seed("x.dat",
                    test::kaky_archive({{"SONG1.M", test::play5_song(300, 1)},
                                        {"SONG2.M", test::play5_song(200, 2)}}),
                    {"play5"}, 2));
  add("row09", seed("x.m", test::play5_song(400, 3), {"play5"}));
  add("row10", seed("x.dat",
                    test::sgs_archive({{"SONG1", test::fmx_packed(fmx_plain())},
                                       {"intro.mdb", test::tune_filler(300, 4)}}),
                    {"fmx"}, 1));
  // Row 10 reaches a packed song through an archive; here the packed image is the file itself, and
  // it is made with the tag MMX in place of the builder's default.
  add("row11", seed("x.dat", test::fmx_packed(fmx_plain(), "MMX"), {"fmx"}));
  add("row12", seed("x.fmx", fmx_plain(), {"fmx"}));

  // FMP3 and FMP2.
  {
    // Four images, made from songs of 300, 350, 400 and 450 with seeds 0 to 3, so no two blocks of
    // the archive come from the same song.
    std::array<Bytes, 4> packed;
    for (size_t i = 0; i < 4; ++i)
      packed[i] = test::fmp3_slz1(test::fmp3_plain_song(300 + 50 * i, static_cast<uint32_t>(i)));
    add("row13", seed("bgm01.bgm", test::bgm_archive(packed), {"fmp3"}, 2));
  }
  add("row14", seed("allbgm.dat", test::fmp3_plain_song(200), {"fmp3"}));
  {
    // Index and data must come from the same call, since the index describes that data. The index
    // is the file being played, and the data lies beside it under the name allbgm.dat.
    const test::AllbgmPair pair = test::allbgm_pair(
        {{"SONG01", test::fmp3_plain_song(400, 1)}, {"SONG02", test::fmp3_plain_song(300, 2)}});
    add("row15", seed("allbgm.hed", pair.index, {"fmp3"}, 2, {{"allbgm.dat", pair.data}}));
  }
  add("row16", seed("x.dat", test::fmp3_slz1(fmp3_song_01(500, 5)), {"fmp3"}));
  add("row17", seed("x.dat", test::fmp3_slz1(test::fmp3_plain_song(500, 6)), {"fmp3"}));
  // The next four seeds vary the extension together with the packing: tree for .hfm, LZ5 for .sfm,
  // and unpacked data for .mfm and .mf2. The last one also changes the driver to fmp2.
  add("row18", seed("a.hfm", test::fmp3_tree(test::fmp3_plain_song(600, 7)), {"fmp3"}));
  add("row19", seed("a.sfm", test::fmp3_lz5(test::fmp3_plain_song(600, 8)), {"fmp3"}));
  add("row20", seed("a.mfm", test::fmp3_plain_song(600, 9), {"fmp3"}));
  add("row20-fmp2", seed("a.mf2", test::fmp3_plain_song(600, 10), {"fmp2"}));

  // MUSIC.COM and BGMDRV.
  add("row21", seed("a.mdb", test::tune_filler(700, 5), {"music70"}));
  {
    test::WithLayout layout;
    layout.entries = {{"DSONG1", test::music60_song(300, 1)}, {"DSONG2", test::play5_song(200, 2)}};
    add("row22", seed("x.dat", test::with_archive(layout), {"music60", "play5"}, 1));
  }
  add("row23",
      seed("disk1.dat",
           test::disk_archive(std::vector<test::MusicArchiveEntry>{
               {"SONG1.WM", test::music60_song(300, 3)}, {"SONG2.DAT", test::tune_filler(100, 4)}}),
           {"music60"}, 1));
  add("row24",
      seed("x.dat",
           test::offset_table_archive({test::music60_song(300, 5), test::music60_song(200, 6)}),
           {"music60"}, 2));
  add("row25", seed("x.dat", test::music60_song(500, 7), {"music60"}));
  add("row26", seed("x.flk",
                    test::flk_archive({{"SONG1.MLO", test::tune_filler(300, 8)},
                                       {"SONG2.M", test::pmd_song(100, 9)}}),
                    {"music68", "pmd"}, 1));
  add("row27", seed("x.dat", test::bgmdrv_song(400, 9), {"bgmdrv"}));

  // MS, NAX, MINT, HMM.
  add("row28", seed("x.dat", test::ms_packed(test::ms_song_for_packing(800, 1)), {"ms"}));
  add("row29", seed("x.dat", test::ms_plain_song(600, 2), {"ms"}));
  {
    // Entry 1 is stored as it is, while entries 2 and 3 are packed. The two seeds select 3 for NAX
    // and 2 for MINT, so both of them go through the packed form.
    const std::vector<test::DataPacEntry> entries = {
        {"BGM01.O86", test::nax_song(600, 11)},
        {"BGM02.INT", test::data_pac_packed(test::mint_song(900, 12))},
        {"BGM03.OOO", test::data_pac_packed(test::nax_song(800, 13))},
    };
    add("row30-nax", seed("data.pac", test::data_pac(entries), {"nax"}, 3));
    add("row30-mint", seed("data.pac", test::data_pac(entries), {"mint"}, 2));
  }
  add("row31", seed("x.dat", test::nax_song(700, 3), {"nax"}));
  add("row31-mint", seed("x.dat", test::mint_song(700, 4), {"mint"}));
  add("row32", seed("x.hmm", test::hmm_song(700, 5), {"hmm"}));

  // MMD and its archives.
  {
    std::vector<Bytes> songs;
    // Thirteen songs without a title, with 200 to 320 as their size argument and seeds 1 to 13, so
    // that a wrong pick from the archive would give different bytes.
    for (uint32_t i = 0; i < 13; ++i) songs.push_back(test::mmd_song("", 200 + 10 * i, i + 1));
    add("row33", seed("x.dat", test::mmd_13_archive(songs).file, {"mmd"}, 3));
  }
  {
    // One PMD and one MMD song are shared by the seeds of rows 34, 35, 39 and 40. Their titles
    // differ, which shows which of the two was chosen.
    test::PmdSongLayout layout;
    layout.memos = test::pmd_memos("", {"Dlb PMD"});
    const Bytes pmd = test::pmd_song(layout);
    const Bytes mmd = test::mmd_song("From dlb", 700, 2);
    const Bytes dlb = test::dlb_archive({{"song.mmd", mmd}, {"song.mmm", pmd}});
    add("row34-mmd", seed("x.dat", dlb, {"mmd", "pmd"}, 1));
    add("row34-pmd", seed("x.dat", dlb, {"mmd", "pmd"}, 2));
    const Bytes lbx = test::lbx_archive({{"SONG1.MMD", mmd}, {"SONG2.M", pmd}});
    add("row35-mmd", seed("x.lbx", lbx, {"mmd", "pmd"}, 1));
    add("row35-pmd", seed("x.lbx", lbx, {"mmd", "pmd"}, 2));
    // Here the PMD entry comes first, so song 1 is PMD and song 2 is MMD, the reverse of rows 34,
    // 35 and 40. Bytes(90, 0x41) needs its round brackets: with braces it would be a vector of two
    // bytes instead of 90 equal ones.
    const Bytes dat =
        test::dat0d_archive({{"BATTLE.M", pmd}, {"TITLE.MD", mmd}, {"SE.DAT", Bytes(90, 0x41)}});
    add("row39-pmd", seed("bgm0d.dat", dat, {"mmd", "pmd"}, 1));
    add("row39-mmd", seed("bgm0d.dat", dat, {"mmd", "pmd"}, 2));
    const Bytes dlb2 = test::inverted_dlb_archive(
        {{"TITLE.MMD", mmd}, {"BATTLE.M", pmd}, {"VOICE.PCM", Bytes(70, 1)}});
    add("row40-mmd", seed("x.dlb", dlb2, {"mmd", "pmd"}, 1));
    add("row40-pmd", seed("x.dlb", dlb2, {"mmd", "pmd"}, 2));
  }
  add("row36", seed("x.dat", test::mmd_elz0(test::mmd_song("Packed", 600, 3)), {"mmd"}));
  {
    test::PmdSongLayout layout;
    layout.memos = test::pmd_memos("", {"Disk PMD"});
    const Bytes mmd = test::mmd_song("Disk title", 800, 7);
    // The entries cover an MMD song, a packed PMD song, an LZ4-packed one and 120 bytes of filler.
    // Row 37 plays the lib alone, without a song number. The row 38 seeds start from the cat,
    // select entries 1 to 3 and need the matching lib as a companion.
    const test::DiskArchive disk = test::disk_archive(std::vector<test::DiskEntry>{
        {"TITLE", test::disk_mmd_entry(mmd)},
        {"BATTLE", test::pmd_ffe5ff(test::pmd_song(layout), true)},
        {"FIELD_gs", test::mmd_lz4(test::music_like(500, 8), 4, 0)},
        {"SE_DATA", Bytes(120, 0x41)},
    });
    add("row37", seed("disk_1.lib", disk.lib, {"mmd"}));
    add("row38-mmd", seed("disk_1.cat", disk.cat, {"mmd", "pmd"}, 1, {{"disk_1.lib", disk.lib}}));
    add("row38-pmd", seed("disk_1.cat", disk.cat, {"mmd", "pmd"}, 2, {{"disk_1.lib", disk.lib}}));
    add("row38-gs", seed("disk_1.cat", disk.cat, {"mmd", "pmd"}, 3, {{"disk_1.lib", disk.lib}}));
  }
  add("row41", seed("x.dat", test::mmd_song("Plain", 600, 4), {"mmd"}));

  // PMD and its samples.
  {
    const test::PmdBank bank =
        test::pmd_packed_bank({test::pmd_song(200, 1), test::pmd_song(150, 2)});
    add("row42-bank", seed("x.dat", bank.file, {"pmd"}, 2));
    add("row42", seed("x.dat", test::pmd_packed_single(test::pmd_song(200, 3)).file, {"pmd"}));
  }
  {
    // Both files come from one call because they belong together. Row 43 plays the fsp directly,
    // while row 44 starts from the idf and therefore carries the fsp beside it, under the same
    // stem.
    const test::ItourFiles itour = test::itour_archive(
        {{"SONGFP", "M", test::pmd_song(200, 4)}, {"OTHER", "DAT", test::tune_filler(100, 5)}});
    add("row43", seed("itour_a.fsp", itour.fsp, {"pmd"}));
    add("row44", seed("itour_a.idf", itour.idf, {"pmd"}, 1, {{"itour_a.fsp", itour.fsp}}));
  }
  add("row45", seed("x.dat", test::pmd_elz0(test::pmd_song(300, 6)), {"pmd"}));
  add("row46", seed("x.pps", test::pps_packed(test::pps_samples(600, 7)), {"pmd", "pps"}));
  add("row47", seed("x.dat", test::pmd_ffe5ff(test::pmd_song(300, 8)), {"pmd"}));
  add("row48", seed("x.dat", test::pmd_lz1a(test::pmd_song(300, 9)), {"pmd"}));
  // The song names voice.pps, which is present as plain samples. The second companion, drums.pps,
  // is packed and not named by the song, so the directory holds more than the one sample file.
  add("row49", seed("x.m", pmd_with_samples("voice.pps"), {"pmd", "pps"}, std::nullopt,
                    {{"voice.pps", test::pps_samples(500, 10)},
                     {"drums.pps", test::pps_packed(test::pps_samples(400, 11))}}));
  add("row49-bank",
      seed("x.m", test::pmd_plain_bank({test::pmd_song(150, 12), test::pmd_song(120, 13)}).file,
           {"pmd"}, 2));

  // CMD, EMI, NARU/SARI, TRPSCHRN, MDRV98.
  {
    // The bank opens with a five-byte block that is not made by cmd_song, followed by four songs
    // with 400, 450, 500 and 550 as their size argument.
    std::vector<Bytes> blocks = {{0x43, 0x4D, 0x91, 0x92, 0x93}};
    for (uint8_t i = 0; i < 4; ++i) blocks.push_back(test::cmd_song(400 + 50 * i, i));
    add("row50", seed("bgm.kpn", test::kzd_bank(blocks), {"cmd"}, 2));
    // A second bank, without the short first block and with larger songs, under a neutral file
    // name. It asks for song 4 of 5.
    std::vector<Bytes> big;
    for (uint8_t i = 0; i < 5; ++i) big.push_back(test::cmd_song(4000, i));
    add("row50-kz", seed("x.dat", test::kzd_bank(big), {"cmd"}, 4));
  }
  add("row51", seed("x.dat", test::cmd_song(400, 3), {"cmd"}));
  {
    std::vector<NamedFile> tones;
    // One companion for each name that the builder lists, so the set follows emi_tones() when that
    // changes. Size and content argument both depend on i: for i = 2 they are 64 + 32 = 96 and 12.
    for (size_t i = 0; i < test::emi_tones().size(); ++i)
      tones.push_back(
          {test::emi_tones()[i].name, test::emi_tone(64 + 16 * i, static_cast<uint8_t>(10 + i))});
    add("row52", seed("x.dat", test::emi_song(500, 1), {"emi"}, std::nullopt, tones));
  }
  // This seed and the next use the same builder; what decides between them is the resident driver,
  // naru or sari.
  add("row53", seed("x.dat", test::naru_song(500, 2), {"naru"}));
  add("row53-sari", seed("x.dat", test::naru_song(500, 3), {"sari"}));
  add("row54", seed("x.mdt", test::trpschrn_song(500, 4), {"trpschrn"}));
  add("row55", seed("x.dat", test::mdrv98_song(500, 5), {"mdrv98"}));

  // FPLAY, the yuno_ archive, PLAY6 and MBMUS.
  add("row56", seed("x.dat", test::fplay_song(300, 1), {"fplay"}));
  {
    // Makes a PLAY6 song that carries the given tag at 30h. Tags are four characters long, hence
    // the blank that fills up "OPN ".
    auto entry = [](const std::string& tag, uint32_t seed_no) {
      test::Play6SongLayout layout;
      layout.tag = tag;
      layout.comment = test::fmp_comment({"Title"});
      layout.tag_at = 0x30;
      layout.body = 300;
      layout.seed = seed_no;
      return test::play6_song(layout);
    };
    test::YunoLayout layout;
    layout.songs = {{"TITLE.M26", entry("OPN ", 1)},
                    {"STAGE1.M86", entry("OPNA", 2)},
                    {"VOICE.PCM", test::song_filler(200, 3)}};
    add("row57", seed("yuno_a", test::yuno_archive(layout).file, {"play6"}, 2));
    add("row58", seed("x.dat", test::play6_song({}), {"play6"}));
  }
  add("row59", seed("x.msb", test::mbmus_song(300, 2), {"mbmus"}));

  // Entries named by a path: a LIB or SGS.D entry's name goes down the chain, and the rows
  // that open a name built from it, open it again, or hand it to a driver must refuse it.
  // The companion it would reach lies in the directory above, and a subdirectory lets a
  // name that walks down and up again resolve.
  {
    const Bytes filler = test::fmp_filler(64, 3);
    // Wraps data as the only entry of a LIB archive. The head pieces are put into the finished
    // archive, at offsets counted from the start of the archive and not of the entry, so they
    // change what a look at the file's first bytes finds.
    auto lib = [](const std::string& entry, Bytes data,
                  std::vector<std::pair<size_t, Bytes>> head) {
      ByteWriter w(test::lib_archive({{entry, std::move(data)}}));
      for (const auto& [at, bytes] : head) w.put(at, bytes);
      return w.take();
    };
    auto sgs = [](const std::string& entry, Bytes data) {
      return test::sgs_archive({{entry, std::move(data)}});
    };
    // Companion names are host paths and use forward slashes, whereas the entry names below mostly
    // use DOS backslashes. Some entries use a forward slash on purpose, so both separators are
    // covered.
    const NamedFile hfm{"../a.hfm", test::fmp3_tree(test::fmp3_plain_song(300, 2))};
    const test::AllbgmPair pair = test::allbgm_pair({{"SONG", test::fmp3_plain_song(200, 3)}});
    const NamedFile dat{"../allbgm.dat", pair.data};
    const test::ItourFiles itour = test::itour_archive({{"FPSONG1", "M", test::pmd_song(100, 4)}});
    const NamedFile fsp{"../itour_a.fsp", itour.fsp};
    const test::DiskArchive disk = test::disk_archive(std::vector<test::DiskEntry>{
        {"SONG", test::pmd_ffe5ff(test::pmd_song(100, 5), true)}, {"END", Bytes(30, 0x41)}});
    // Its single byte does not matter. The file is there so that the directory sub exists, which
    // sub\..\..\allbgm.hed walks through: into sub, back to the game directory, then up to the
    // directory that holds allbgm.dat.
    const NamedFile sub{"sub/x", {0}};
    add("path-row04-lib", seed("x.dat", lib("..\\a.opi", small_fmp(6), {}), {"fmp"}, 1));
    add("path-row15-lib", seed("x.dat", lib("\\allbgm.hed", filler, {}), {"fmp3"}, 1, {dat}));
    add("path-row15-sgs", seed("x.dat", sgs("/games/x/allbgm.hed", filler), {"fmp3"}, 1, {dat}));
    add("path-row15-sgs-up",
        seed("x.dat", sgs("sub\\..\\..\\allbgm.hed", filler), {"fmp3"}, 1, {dat, sub}));
    add("path-row18-lib", seed("x.dat", lib("..\\a.hfm", filler, {}), {"fmp3"}, 1, {hfm}));
    // A drive prefix instead of a relative path. No companion goes with it, because the name
    // points outside the directories a seed can fill.
    add("path-row18-lib-drive", seed("x.dat", lib("C:\\a.hfm", filler, {}), {"fmp3"}, 1));
    add("path-row18-sgs", seed("x.dat", sgs("..\\a.hfm", filler), {"fmp3"}, 1, {hfm}));
    // The entry is a real cat, and its lib is renamed to d.lib so that it shares the stem of the
    // entry name d.cat, one directory up.
    add("path-row38-lib", seed("x.dat", lib("..\\d.cat", disk.cat, {{0, {'C', 'a', 't', '1'}}}),
                               {"pmd"}, 1, {{"../d.lib", disk.lib}}));
    add("path-row44-lib", seed("x.dat", lib("/itour_a.idf", itour.idf, {}), {"pmd"}, 1, {fsp}));
    add("path-row44-sgs", seed("x.dat", sgs("..\\itour_a.idf", itour.idf), {"pmd"}, 1, {fsp}));
    // The companion has the very name of the entry, one directory up, and holds a valid song while
    // the entry is filler. If the name were opened again, the outside file would supply different
    // data. The row59 seed below is built the same way.
    add("path-row56-lib", seed("x.dat", lib("..\\a.sq", filler, {{0, {0x1B, 0x40}}}), {"fplay"}, 1,
                               {{"../a.sq", test::fplay_song(100, 6)}}));
    add("path-row58-lib",
        seed("x.dat", lib("/a.elf", filler, {{0, {0x0C, 0x00}}, {12, {'E', 'L', 'F', ' '}}}),
             {"play6"}, 1));
    add("path-row59-lib", seed("x.dat", lib("..\\a.msb", filler, {{0, {0xFF, 0xCE}}}), {"mbmus"}, 1,
                               {{"../a.msb", test::mbmus_song(100, 7)}}));
    // Here the entry name is harmless and the path sits inside the song, in the sample name of its
    // memos.
    add("path-pmd-sample", seed("x.dat", lib("SONG.M", pmd_with_samples("..\\voice.pps"), {}),
                                {"pmd", "pps"}, 1, {{"../voice.pps", test::pps_samples(100)}}));
  }

  // The entry: the FPLAY song number, and a file no row takes.
  add("entry-fplay", seed("12", test::tune_filler(50, 1), {"fplay"}));
  add("entry-none", seed("x.dat", test::tune_filler(50, 2), {}));
  return out;
}

// Codec inputs: byte 0 picks the codec (see codec_fuzz.cpp), then its parameters.
std::vector<std::pair<std::string, Bytes>> codec_seeds() {
  // Builds raw inputs for the codec target. The fields must be written in exactly the order and
  // width in which that target reads them, because nothing in the input marks them: one missing
  // byte would shift all later parameters and the data.
  std::vector<std::pair<std::string, Bytes>> out;
  const Bytes song = test::music_like(900, 3);
  for (int mode = 1; mode <= 7; ++mode) {
    // The packer's own settings are written into the input as parameters, so the decoder starts
    // with the ring and data positions that the image was packed with.
    const test::LzPackOptions o = test::lz_defaults(mode);
    const Bytes image = test::lz_pack(mode, song, o);
    // A negative position means that the image has no size field. The input field is an unsigned
    // 16-bit value, so 0 is written instead; a cast of -1 would give FFFFh.
    const uint16_t size_at = o.size_position < 0 ? 0 : static_cast<uint16_t>(o.size_position);
    ByteWriter core;
    // The target adds 1 to the selector to get the mode, so mode 5 is written as 4. The glue input
    // below stores the mode itself after its selector.
    core.u8(static_cast<uint8_t>(mode - 1)).u16(o.ring_start).u16(o.data_start).u16(size_at);
    // The target allows room + 1 bytes of output, so FFFFh means a full 65,536.
    core.u16(0xFFFF).bytes(image);
    out.emplace_back("lz" + std::to_string(mode), core.take());
    ByteWriter glue;
    // Selector 10 is the first glue case, LZ; 11 to 15 are stream, tree, marker, split and
    // descramble.
    glue.u8(10).u8(static_cast<uint8_t>(mode)).u16(o.ring_start).u16(o.data_start).u16(size_at);
    // Destination offset FC00h leaves 10000h - FC00h = 1024 bytes to the end of the segment,
    // enough for output made from a 900-byte song. Then come the file offset 0 and the length of
    // the image.
    glue.u16(0xFC00).u32(0).u32(static_cast<uint32_t>(image.size())).bytes(image);
    out.emplace_back("glue-lz" + std::to_string(mode), glue.take());
  }
  const Bytes stream = test::lz_pack_stream(test::music_like(640, 4));
  // Selector 7, data start 3, and room for 65,536 bytes of output.
  out.emplace_back("stream", ByteWriter().u8(7).u16(3).u16(0xFFFF).bytes(stream).take());
  out.emplace_back("glue-stream", ByteWriter()
                                      .u8(11)
                                      .u16(3)
                                      .u16(0x0010)
                                      .u32(0)
                                      .u32(static_cast<uint32_t>(stream.size()))
                                      .bytes(stream)
                                      .take());
  const Bytes tree = test::tree_pack(song);
  // Asks for 900 bytes. The value 200 makes the source hand out at most 201 bytes at a time, so a
  // longer image needs several refills.
  out.emplace_back("tree", ByteWriter().u8(8).u32(900).u16(0xFFFF).u8(200).bytes(tree).take());
  // Offset FF00h leaves only 256 bytes in the segment while 900 are asked for, so this seed covers
  // decoding that is cut off at the segment end. The length is 0 because the tree case is driven
  // by the count and the file offset.
  out.emplace_back("glue-tree",
                   ByteWriter().u8(12).u32(900).u16(0xFF00).u32(0).u32(0).bytes(tree).take());
  // Length 40 is not a multiple of 13, so the key runs in a last, partly needed block.
  out.emplace_back("descramble", ByteWriter().u8(9).u16(40).bytes(test::scrambled(song)).take());
  // Length 40 rounds up to 4 * 13 = 52 bytes, but offset FFF0h leaves only 16, so the cap at the
  // segment end decides. Unscrambled data will do, since the target compares the glue with the
  // core on the same bytes.
  out.emplace_back("glue-descramble",
                   ByteWriter().u8(15).u16(0xFFF0).u32(0).u32(40).bytes(song).take());
  const Bytes bank = test::pmd_packed_bank({test::pmd_song(200, 1), test::pmd_song(150, 2)}).file;
  out.emplace_back(
      "glue-marker",
      ByteWriter().u8(13).u16(0).u32(0).u32(static_cast<uint32_t>(bank.size())).bytes(bank).take());
  const Bytes plain = test::pmd_plain_bank({test::pmd_song(150, 3), test::pmd_song(120, 4)}).file;
  // Asks for song 2. The 0 after it selects a three-byte signature, as the target reads 3 + (byte
  // & 1) bytes; with an odd value it would take the first byte of the destination offset as a
  // fourth.
  out.emplace_back("glue-split", ByteWriter()
                                     .u8(14)
                                     .u16(2)
                                     .u8(0)
                                     .bytes({0x00, 0x1A, 0x00})
                                     .u16(0)
                                     .u32(0)
                                     .u32(static_cast<uint32_t>(plain.size()))
                                     .bytes(plain)
                                     .take());
  return out;
}

// Binary mode keeps the bytes as they are, and trunc replaces a file left by an earlier run. A
// failed open also ends in the throw, because writing to an unopened stream leaves it in a failed
// state.
void write(const std::filesystem::path& dir, const std::string& name, const Bytes& bytes) {
  std::ofstream f(dir / name, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!f) throw std::runtime_error("cannot write " + (dir / name).string());
}

}  // namespace
}  // namespace tavik::fuzz

// Returns 2 for wrong usage, 1 when a builder or a write throws, and 0 when both corpora were
// written.
int main(int argc, char** argv) {
  using namespace tavik::fuzz;
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s PLAYER_DIR CODEC_DIR\n", argv[0]);
    return 2;
  }
  try {
    const std::filesystem::path player = argv[1], codecs = argv[2];
    // Creates missing parents too and accepts a directory that already exists. Nothing is deleted,
    // so files under labels that are no longer built stay there.
    std::filesystem::create_directories(player);
    std::filesystem::create_directories(codecs);
    // Player seeds are structures and go through encode_seed, while the codec seeds are already in
    // the byte layout their target reads. An exception stops the run at that point and leaves the
    // files written so far in place.
    for (const auto& [label, s] : player_seeds()) write(player, label, encode_seed(s));
    for (const auto& [label, bytes] : codec_seeds()) write(codecs, label, bytes);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tavik_fuzz_corpus: %s\n", e.what());
    return 1;
  }
  return 0;
}
