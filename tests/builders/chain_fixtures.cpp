/*
 * Builds a table of generated game files, each with the outcome expected of it. The helpers at the
 * top fix the titles and sizes that several rows share, and chain_fixtures combines them with the
 * format builders to fill one list in row order. Archive rows ask for one song out of those
 * inside. Formats split over two files take two rows, one opening each half, with both halves made
 * by a single builder call.
 */
#include "tests/builders/chain_fixtures.h"

#include <array>

#include "tests/builders/cmd.h"
#include "tests/builders/disk_archives.h"
#include "tests/builders/fmp.h"
#include "tests/builders/fmp3.h"
#include "tests/builders/lz_pack.h"
#include "tests/builders/mmd.h"
#include "tests/builders/mmdr.h"
#include "tests/builders/ms_nax.h"
#include "tests/builders/music_archives.h"
#include "tests/builders/play5_fmx.h"
#include "tests/builders/play6.h"
#include "tests/builders/pmd.h"

namespace tavik::test {

namespace {

using Standins = std::vector<FixtureStandin>;

// Standins shared by several rows, each with an empty option list. They are built during static
// initialisation, so chain_fixtures must not be called from another file's static initialiser,
// which could run before them.
const Standins kPmd = {{"pmd", {}}};
const Standins kMmd = {{"mmd", {}}};
const Standins kFmp = {{"fmp", {}}};
const Standins kFmp3 = {{"fmp3", {}}};
const Standins kMusic60 = {{"music60", {}}};

// The seed goes into both the layout and the comment, so seed 4 makes a song whose comment reads
// "Song 4"; that tells the songs of one archive apart.
std::vector<uint8_t> small_fmp(uint32_t seed, size_t pad_to = 0) {
  FmpSongLayout layout;
  layout.comment = fmp_comment({"Song " + std::to_string(seed)});
  layout.body = 60;
  layout.seed = seed;
  layout.pad_to = pad_to;
  return fmp_song(layout);
}

// Only 24 picks the first constant; any other count gets the one for 35. The first song is padded
// to that constant and the rest to 120 + 5 * i, so the second asks for 125 and, with 24 songs, the
// last for 235.
std::vector<std::vector<uint8_t>> music_bin_songs(size_t count) {
  const size_t first = count == 24 ? kMusicBin24First : kMusicBin35First;
  std::vector<std::vector<uint8_t>> songs;
  for (size_t i = 0; i < count; ++i)
    songs.push_back(small_fmp(static_cast<uint32_t>(i + 1), i == 0 ? first : 120 + 5 * i));
  return songs;
}

std::vector<uint8_t> titled_pmd(const std::string& title, uint32_t seed) {
  PmdSongLayout layout;
  layout.memos = pmd_memos("", {title});
  layout.seed = seed;
  return pmd_song(layout);
}

// An FMP3 song whose first byte is 01h, as the first SLZ1 form carries it at byte 9.
std::vector<uint8_t> fmp3_song_01(size_t size, uint32_t seed) {
  // The song is built first and changed afterwards, so size must be at least 1 for song[0] to
  // exist.
  std::vector<uint8_t> song = fmp3_plain_song(size, seed);
  song[0] = 0x01;
  return song;
}

std::vector<uint8_t> packed_fmp3(uint32_t seed) {
  return fmp3_slz1(fmp3_plain_song(600, seed));
}

}  // namespace

// Returns a new list on each call, so a caller may change its fixtures freely. Names repeat
// between rows (music.bin, song.slz, song.pz), which leaves row as the field that tells fixtures
// apart. Song numbers count from 1: row 10 asks for song 1 of 1, row 3 for song 2 of 2.
std::vector<ChainFixture> chain_fixtures() {
  std::vector<ChainFixture> f;
  // Designated initialisers must follow the order in which ChainFixture declares its fields, and a
  // field left out keeps its default. Rows that hold a single plain or packed song therefore leave
  // out song and songs.
  auto add = [&](ChainFixture x) { f.push_back(std::move(x)); };

  // --- FMP.COM -------------------------------------------------------------------------
  add({.row = 1,
       .name = "music.bin",
       .bytes = music_bin(music_bin_songs(24)),
       .standins = kFmp,
       .song = 2,
       .songs = 24,
       .driver = "FMP.COM(Standard)",
       .holder = "fmp"});
  // Same name as row 1 with 35 songs in place of 24, so the name cannot tell the two apart. Song 3
  // is the one with the comment "Song 3".
  add({.row = 2,
       .name = "music.bin",
       .bytes = music_bin(music_bin_songs(35)),
       .standins = kFmp,
       .song = 3,
       .songs = 35,
       .driver = "FMP.COM(Standard)",
       .holder = "fmp"});
  // A PMD song comes first and the FMP song second; song is 2 to reach the one that belongs to the
  // fmp standin, while songs counts both.
  add({.row = 3,
       .name = "game.lib",
       .bytes = lib_archive({{"SONG.M", titled_pmd("From LIB", 3)}, {"FIELD.OPI", small_fmp(4)}}),
       .standins = kFmp,
       .song = 2,
       .songs = 2,
       .driver = "FMP.COM(Standard)",
       .holder = "fmp"});
  {
    FmpSongLayout extend;
    extend.extend = true;
    extend.comment = fmp_comment({"Extend song", "second line"});
    add({.row = 4,
         .name = "song.opi",
         .bytes = fmp_song(extend),
         .standins = kFmp,
         .driver = "FMP.COM(Extend)",
         .holder = "fmp"});
  }

  // --- MMDR.COM and the MUS archive ----------------------------------------------------
  add({.row = 5,
       .name = "song.mdr",
       .bytes = mmdr_song(11, 400, 5).file,
       .standins = {{"mmdr", {{"version", "1.1"}}}},
       .taviksp = true,
       .driver = "MMDR.COM(v1.1)",
       .holder = "mmdr"});
  // The archive mixes formats: TITLE is an MMDR song and BATTLE a packed PMD one. Only the mmdr
  // standin is supplied, for song 1, yet both entries count in songs.
  add({.row = 6,
       .name = "sound.mus",
       .bytes = mus_archive({{"TITLE", "MD", mmdr_mus_entry(350, 6).file},
                             {"BATTLE", "FM", lz_pack(6, pmd_song(300, 7))}})
                    .file,
       .standins = {{"mmdr", {}}},
       .taviksp = true,
       .song = 1,
       .songs = 2,
       .driver = "MMDR.COM(v1.2)",
       .holder = "mmdr"});
  // Row 5 gives the mmdr standin a version option of 1.1 and passes 11 to the builder; here the
  // builder gets 12, the options are empty and v1.2 is expected.
  add({.row = 7,
       .name = "song.md",
       .bytes = mmdr_song(12, 400, 8).file,
       .standins = {{"mmdr", {}}},
       .taviksp = true,
       .driver = "MMDR.COM(v1.2)",
       .holder = "mmdr"});

  // --- PLAY5.COM and FMX.COM -----------------------------------------------------------
  add({.row = 8,
       .name = "kaky.dat",
       .bytes = kaky_archive({{"OPENING.M", play5_song(500, 9)}, {"FIELD.M", play5_song(400, 10)}}),
       .standins = {{"play5", {}}},
       .song = 1,
       .songs = 2,
       .driver = "PLAY5.COM",
       .holder = "play5"});
  add({.row = 9,
       .name = "song.m",
       .bytes = play5_song(600, 11),
       .standins = {{"play5", {}}},
       .driver = "PLAY5.COM",
       .holder = "play5"});
  {
    // Rows 10 to 12 wrap the same kind of song less and less: packed inside an archive, packed on
    // its own, then plain. The expected driver and holder stay the same.
    FmxSongLayout layout;
    layout.titles = {"Packed in SGS.D"};
    layout.seed = 12;
    add({.row = 10,
         .name = "sgs.d",
         .bytes = sgs_archive({{"SONG.FMX", fmx_packed(fmx_song(layout))}}),
         .standins = {{"fmx", {}}},
         .song = 1,
         .songs = 1,
         .driver = "FMX.COM",
         .holder = "fmx"});
  }
  {
    FmxSongLayout layout;
    layout.titles = {"Packed FMX", "Composer"};
    layout.seed = 13;
    add({.row = 11,
         .name = "song.bin",
         .bytes = fmx_packed(fmx_song(layout)),
         .standins = {{"fmx", {}}},
         .driver = "FMX.COM",
         .holder = "fmx"});
  }
  {
    FmxSongLayout layout;
    layout.titles = {"Plain FMX"};
    layout.seed = 14;
    add({.row = 12,
         .name = "song.fmx",
         .bytes = fmx_song(layout),
         .standins = {{"fmx", {}}},
         .driver = "FMX.COM",
         .holder = "fmx"});
  }

  // --- FMP3.COM: the bgm and allbgm storage, packed, tree-coded and plain songs ----------
  add({.row = 13,
       .name = "bgm01.bgm",
       .bytes = bgm_archive({packed_fmp3(15), packed_fmp3(16), packed_fmp3(17), packed_fmp3(18)}),
       .standins = kFmp3,
       .taviksp = true,
       .song = 2,
       .songs = 4,
       .driver = "FMP3.COM",
       .holder = "fmp3"});
  {
    // One call makes both halves and the two rows below share them; halves from separate calls
    // could leave an index that does not fit its data.
    const AllbgmPair pair = allbgm_pair(
        {{"TITLE.MFM", fmp3_plain_song(500, 19)}, {"FIELD.MFM", fmp3_plain_song(450, 20)}});
    // The data half is opened here, with the index as its companion. No standin, song or driver is
    // given; the row carries code 7 in their place.
    add({.row = 14,
         .name = "allbgm.dat",
         .bytes = pair.data,
         .companions = {{"allbgm.hed", pair.index}},
         .code = 7});
    // Opened by its index, the same pair leads to a song. songs is 117 although two songs went in,
    // so the expected count is not the number of songs built.
    add({.row = 15,
         .name = "allbgm.hed",
         .bytes = pair.index,
         .companions = {{"allbgm.dat", pair.data}},
         .standins = kFmp3,
         .taviksp = true,
         .song = 2,
         .songs = 117,
         .driver = "FMP3.COM",
         .holder = "fmp3"});
  }
  // The forced first byte separates this row from row 17, which packs an untouched song with the
  // same size and file name.
  add({.row = 16,
       .name = "song.slz",
       .bytes = fmp3_slz1(fmp3_song_01(700, 21)),
       .standins = kFmp3,
       .taviksp = true,
       .driver = "FMP3.COM",
       .holder = "fmp3"});
  add({.row = 17,
       .name = "song.slz",
       .bytes = fmp3_slz1(fmp3_plain_song(700, 22)),
       .standins = kFmp3,
       .taviksp = true,
       .driver = "FMP3.COM",
       .holder = "fmp3"});
  // Rows 18 to 20 put a song of size 700 through two other codings and then through none, with the
  // same driver and holder expected.
  add({.row = 18,
       .name = "song.hfm",
       .bytes = fmp3_tree(fmp3_plain_song(700, 23)),
       .standins = kFmp3,
       .taviksp = true,
       .driver = "FMP3.COM",
       .holder = "fmp3"});
  add({.row = 19,
       .name = "song.sfm",
       .bytes = fmp3_lz5(fmp3_plain_song(700, 24)),
       .standins = kFmp3,
       .taviksp = true,
       .driver = "FMP3.COM",
       .holder = "fmp3"});
  add({.row = 20,
       .name = "song.mfm",
       .bytes = fmp3_plain_song(700, 25),
       .standins = kFmp3,
       .taviksp = true,
       .driver = "FMP3.COM",
       .holder = "fmp3"});

  // --- MUSIC.COM and BGMDRV.COM --------------------------------------------------------
  add({.row = 21,
       .name = "opening.mdb",
       .bytes = tune_filler(900, 26),
       .standins = {{"music70", {}}},
       .driver = "MUSIC.COM(INT70H)",
       .holder = "music70"});
  {
    WithLayout with;
    with.entries = {{"DEMO.WM", music60_song(600, 27)}, {"FIELD.WM", music60_song(500, 28)}};
    add({.row = 22,
         .name = "bgm.wit",
         .bytes = with_archive(with),
         .standins = kMusic60,
         .song = 2,
         .songs = 2,
         .driver = "MUSIC.COM(INT60H)",
         .holder = "music60"});
  }
  // The vector type is spelled out because disk_archive is also called with DiskEntry items, for
  // row 37, where it returns a lib and a cat instead of one file.
  add({.row = 23,
       .name = "disk1.dat",
       .bytes = disk_archive(std::vector<MusicArchiveEntry>{{"SE.WM", music60_song(500, 29)},
                                                            {"BGM.WM", music60_song(400, 30)}}),
       .standins = kMusic60,
       .song = 1,
       .songs = 2,
       .driver = "MUSIC.COM(INT60H)",
       .holder = "music60"});
  add({.row = 24,
       .name = "music.dat",
       .bytes = offset_table_archive({music60_song(500, 31), music60_song(450, 32)}),
       .standins = kMusic60,
       .song = 2,
       .songs = 2,
       .driver = "MUSIC.COM(INT60H)",
       .holder = "music60"});
  add({.row = 25,
       .name = "song.dat",
       .bytes = music60_song(700, 33),
       .standins = kMusic60,
       .driver = "MUSIC.COM(INT60H)",
       .holder = "music60"});
  add({.row = 26,
       .name = "game.flk",
       .bytes =
           flk_archive({{"TITLE.MLO", tune_filler(700, 34)}, {"BATTLE.MLO", tune_filler(450, 35)}}),
       .standins = {{"music68", {}}},
       .song = 1,
       .songs = 2,
       .driver = "MUSIC.COM(INT68H)",
       .holder = "music68"});
  add({.row = 27,
       .name = "song.bgd",
       .bytes = bgmdrv_song(800, 36),
       .standins = {{"bgmdrv", {}}},
       .taviksp = true,
       .driver = "BGMDRV.COM",
       .holder = "bgmdrv"});

  // --- MS.COM, NAX.COM, MINT.COM, HMM.COM -----------------------------------------------
  add({.row = 28,
       .name = "song.ms",
       .bytes = ms_packed(ms_song_for_packing(800, 37)),
       .standins = {{"ms", {}}},
       .taviksp = true,
       .driver = "MS.COM",
       .holder = "ms"});
  add({.row = 29,
       .name = "song.ms",
       .bytes = ms_plain_song(800, 38),
       .standins = {{"ms", {}}},
       .taviksp = true,
       .driver = "MS.COM",
       .holder = "ms"});
  // Two drivers' songs share this archive, NAX first and MINT second. Asking for song 1 makes nax
  // the holder; row 31 covers a MINT song alone.
  add({.row = 30,
       .name = "data.pac",
       .bytes = data_pac({{"BGM01.O86", nax_song(700, 39)}, {"BGM02.INT", mint_song(600, 40)}}),
       .standins = {{"nax", {}}},
       .taviksp = true,
       .song = 1,
       .songs = 2,
       .driver = "NAX.COM",
       .holder = "nax"});
  add({.row = 31,
       .name = "song.bin",
       .bytes = mint_song(700, 41),
       .standins = {{"mint", {}}},
       .taviksp = true,
       .driver = "MINT.COM",
       .holder = "mint"});
  add({.row = 32,
       .name = "song.hmm",
       .bytes = hmm_song(800, 42),
       .standins = {{"hmm", {}}},
       .driver = "HMM.COM",
       .holder = "hmm"});

  // --- MMD.COM: archives, packed and plain songs ----------------------------------------
  {
    std::vector<std::vector<uint8_t>> songs;
    // Titles count from 1 and seeds from 43, so song 3, the one asked for, is titled "Song 3" and
    // has seed 45. The 13 turns have to match the songs value below.
    for (uint32_t i = 0; i < 13; ++i)
      songs.push_back(mmd_song("Song " + std::to_string(i + 1), 300, 43 + i));
    add({.row = 33,
         .name = "mmdsong.bin",
         .bytes = mmd_13_archive(songs).file,
         .standins = kMmd,
         .song = 3,
         .songs = 13,
         .driver = "MMD.COM",
         .holder = "mmd"});
  }
  // The MMD song stands first and a PMD song second, and only the mmd standin is supplied. Rows 35
  // and 40 repeat this mix in other containers.
  add({.row = 34,
       .name = "music.snd",
       .bytes = dlb_archive(
           {{"song.mmd", mmd_song("From dlb", 500, 56)}, {"song.mmm", titled_pmd("Dlb PMD", 57)}}),
       .standins = kMmd,
       .song = 1,
       .songs = 2,
       .driver = "MMD.COM",
       .holder = "mmd"});
  add({.row = 35,
       .name = "music.lbx",
       .bytes = lbx_archive(
           {{"SONG.MMD", mmd_song("From lbx", 500, 58)}, {"BATTLE.M", pmd_song(400, 59)}}),
       .standins = kMmd,
       .song = 1,
       .songs = 2,
       .driver = "MMD.COM",
       .holder = "mmd"});
  add({.row = 36,
       .name = "song.mz",
       .bytes = mmd_elz0(mmd_song("Packed MMD", 600, 60)),
       .standins = kMmd,
       .driver = "MMD.COM",
       .holder = "mmd"});
  {
    // Three entries go in, LAST among them, while row 38 expects 2 songs; keep that difference in
    // mind when adding entries.
    const DiskArchive disk = disk_archive(
        std::vector<DiskEntry>{{"TITLE", disk_mmd_entry(mmd_song("Disk title", 600, 61))},
                               {"BATTLE", pmd_ffe5ff(titled_pmd("Disk PMD", 62), true)},
                               {"LAST", disk_mmd_entry(mmd_song("Closes", 300, 98))}});
    add({.row = 37,
         .name = "disk_a.lib",
         .bytes = disk.lib,
         .companions = {{"disk_a.cat", disk.cat}},
         .code = 7});
    add({.row = 38,
         .name = "disk_a.cat",
         .bytes = disk.cat,
         .companions = {{"disk_a.lib", disk.lib}},
         .standins = kMmd,
         .song = 1,
         .songs = 2,
         .driver = "MMD.COM",
         .holder = "mmd"});
  }
  // The order is reversed against row 34: the PMD song is first, so song 1 goes to pmd and the MMD
  // song is the one not asked for.
  add({.row = 39,
       .name = "bgm0d.dat",
       .bytes = dat0d_archive(
           {{"BATTLE.M", pmd_song(420, 63)}, {"TITLE.MD", mmd_song("From dat", 500, 64)}}),
       .standins = kPmd,
       .song = 1,
       .songs = 2,
       .driver = "PMD.COM",
       .holder = "pmd"});
  add({.row = 40,
       .name = "music.dlb",
       .bytes = inverted_dlb_archive(
           {{"TITLE.MMD", mmd_song("From DLB", 500, 65)}, {"BATTLE.M", titled_pmd("DLB PMD", 66)}}),
       .standins = kMmd,
       .song = 1,
       .songs = 2,
       .driver = "MMD.COM",
       .holder = "mmd"});
  add({.row = 41,
       .name = "song.mmd",
       .bytes = mmd_song("Plain MMD", 700, 67),
       .standins = kMmd,
       .driver = "MMD.COM",
       .holder = "mmd"});

  // --- PMD.COM and its PCM sample driver -------------------------------------------------
  add({.row = 42,
       .name = "bank.pmd",
       .bytes = pmd_packed_bank({pmd_song(400, 68), titled_pmd("Packed bank", 69)}).file,
       .standins = kPmd,
       .song = 2,
       .songs = 2,
       .driver = "PMD.COM",
       .holder = "pmd"});
  {
    // The pair is made once and used from both sides: row 43 opens the fsp half and carries code
    // 7, row 44 opens the idf half and asks for song 1, titled "Itour".
    const ItourFiles itour = itour_archive(
        {{"FPOPEN", "M", titled_pmd("Itour", 70)}, {"FPEND", "M", pmd_song(300, 71)}});
    add({.row = 43,
         .name = "itour_a.fsp",
         .bytes = itour.fsp,
         .companions = {{"itour_a.idf", itour.idf}},
         .code = 7});
    add({.row = 44,
         .name = "itour_a.idf",
         .bytes = itour.idf,
         .companions = {{"itour_a.fsp", itour.fsp}},
         .standins = kPmd,
         .song = 1,
         .songs = 2,
         .driver = "PMD.COM",
         .holder = "pmd"});
  }
  add({.row = 45,
       .name = "song.lz",
       .bytes = pmd_elz0(titled_pmd("eLZ0 PMD", 72)),
       .standins = kPmd,
       .driver = "PMD.COM",
       .holder = "pmd"});
  // The file holds packed samples and not a song, so the holder is pps and the driver text names
  // two programs, though the pmd standin is supplied too.
  add({.row = 46,
       .name = "kit.pps",
       .bytes = pps_packed(pps_samples(1200, 73)),
       .standins = {{"pmd", {}}, {"pps", {}}},
       .driver = "PDR.COM / PPSDRV.COM",
       .holder = "pps"});
  add({.row = 47,
       .name = "song.pz",
       .bytes = pmd_ffe5ff(titled_pmd("FFE5FF PMD", 74)),
       .standins = kPmd,
       .driver = "PMD.COM",
       .holder = "pmd"});
  add({.row = 48,
       .name = "song.pz",
       .bytes = pmd_lz1a(titled_pmd("LZ PMD", 75)),
       .standins = kPmd,
       .driver = "PMD.COM",
       .holder = "pmd"});
  {
    PmdSongLayout layout;
    // The name in the memos has to equal the companion's name below, or the song would refer to a
    // file that is not beside it. With both standins present the holder is pmd, not pps as in row
    // 46.
    layout.memos = pmd_memos("voice.pps", {"Plain PMD", "Composer"});
    layout.seed = 76;
    add({.row = 49,
         .name = "song.m",
         .bytes = pmd_song(layout),
         .companions = {{"voice.pps", pps_samples(900, 77)}},
         .standins = {{"pmd", {}}, {"pps", {}}},
         .driver = "PMD.COM",
         .holder = "pmd"});
  }

  // --- CMD.COM, EMI.COM, NARU.COM, TRPSCHRN.COM, MDRV98.COM ------------------------------
  // The blocks of bgm.kpn come in pairs, of which the first is the song.
  add({.row = 50,
       .name = "bgm.kpn",
       .bytes =
           kzd_bank({cmd_song(500, 78), cmd_song(300, 79), cmd_song(400, 80), cmd_song(350, 81)}),
       .standins = {{"cmd", {}}},
       .song = 2,
       .songs = 2,
       .driver = "CMD.COM",
       .holder = "cmd"});
  // A single block without the bank of row 50, where four blocks count as two songs.
  add({.row = 51,
       .name = "song.kzd",
       .bytes = cmd_song(600, 82),
       .standins = {{"cmd", {}}},
       .driver = "CMD.COM",
       .holder = "cmd"});
  {
    ChainFixture emi{.row = 52,
                     .name = "song.emi",
                     .bytes = emi_song(2000, 88),
                     .standins = {{"emi", {}}},
                     .taviksp = true,
                     .driver = "EMI.COM",
                     .holder = "emi"};
    uint8_t seed = 83;
    // Each companion takes its name from emi_tones, so the files follow that list when it changes.
    // Seeds run on from 83 in list order, one per tone.
    for (const EmiTone& t : emi_tones()) emi.companions.push_back({t.name, emi_tone(500, seed++)});
    add(std::move(emi));
  }
  add({.row = 53,
       .name = "song.nar",
       .bytes = naru_song(800, 90),
       .standins = {{"naru", {}}},
       .taviksp = true,
       .driver = "NARU.COM",
       .holder = "naru"});
  add({.row = 54,
       .name = "song.mdt",
       .bytes = trpschrn_song(800, 91),
       .standins = {{"trpschrn", {}}},
       .driver = "TRPSCHRN.COM",
       .holder = "trpschrn"});
  add({.row = 55,
       .name = "song.mdv",
       .bytes = mdrv98_song(800, 92),
       .standins = {{"mdrv98", {}}},
       .driver = "MDRV98.COM",
       .holder = "mdrv98"});

  // --- FPLAY.COM, PLAY6.COM, MBMUS.COM ---------------------------------------------------
  add({.row = 56,
       .name = "opening.sq",
       .bytes = fplay_song(400, 93),
       .standins = {{"fplay", {}}},
       .driver = "FPLAY.COM",
       .holder = "fplay"});
  {
    Play6SongLayout entry;
    entry.tag = "OPN ";
    entry.comment = fmp_comment({"yuno_ title"});
    entry.tag_at = 0x30;
    entry.seed = 94;
    YunoLayout layout;
    // VOICE.PCM is filler, not a song, but songs below still counts it.
    layout.songs = {{"TITLE.M26", play6_song(entry)}, {"VOICE.PCM", song_filler(200, 95)}};
    add({.row = 57,
         .name = "yuno_bgm",
         .bytes = yuno_archive(layout).file,
         .standins = {{"play6", {}}},
         .song = 1,
         .songs = 2,
         .driver = "PLAY6.COM",
         .holder = "play6"});
  }
  {
    Play6SongLayout elf;
    elf.comment = fmp_comment({"ELF song"});
    elf.seed = 96;
    add({.row = 58,
         .name = "stage1.elf",
         .bytes = play6_song(elf),
         .standins = {{"play6", {}}},
         .driver = "PLAY6.COM",
         .holder = "play6"});
  }
  add({.row = 59,
       .name = "battle.msb",
       .bytes = mbmus_song(400, 97),
       .standins = {{"mbmus", {}}},
       .driver = "MBMUS.COM",
       .holder = "mbmus"});
  return f;
}

}  // namespace tavik::test
