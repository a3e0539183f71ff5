/*
 * Decides which handler gets the song file by asking a fixed sequence of recognisers and running
 * the handler beside each one that accepts. All of them share one Player: a handler that returns
 * may have changed the name, offset, length or handle there, and the rows further down test that
 * changed state. The walk does not go back up, so an archive can pass an entry on only to rows
 * below its own. run_player starts it once the file is open and treats a return as an unsupported
 * file.
 */
#include "player/handlers/chain.h"

#include <vector>

#include "player/handlers/bgmdrv.h"
#include "player/handlers/cmd.h"
#include "player/handlers/emi.h"
#include "player/handlers/fmp.h"
#include "player/handlers/fmp3.h"
#include "player/handlers/fmx.h"
#include "player/handlers/fplay.h"
#include "player/handlers/hmm.h"
#include "player/handlers/mbmus.h"
#include "player/handlers/mdrv98.h"
#include "player/handlers/mmd.h"
#include "player/handlers/mmdr.h"
#include "player/handlers/ms.h"
#include "player/handlers/music.h"
#include "player/handlers/naru.h"
#include "player/handlers/nax.h"
#include "player/handlers/play5.h"
#include "player/handlers/play6.h"
#include "player/handlers/pmd.h"
#include "player/handlers/trpschrn.h"
#include "player/handlers/yuno_archive.h"

namespace tavik {

namespace {

// The recognisers in the order they are tried; a row is evaluated only when every row
// above it has declined. Rows are kept in row-number order.
const std::vector<ChainRow>& rows() {
  // Built on the first call and kept until the program ends. The walk follows the position in this
  // list, not .number, so place decides which row wins when two recognisers accept the same file.
  // Rows 50 and 51 show it: both accept a file that begins "KZ", but row 50 also wants at least
  // 0x4000 bytes, unless the name has bgm.kpn. If the rows above decline, a 0x3000-byte file goes
  // to row 51 as one song and a 0x5000-byte file to row 50 as a bank. In reverse order row 51
  // would take both.
  static const std::vector<ChainRow> kRows = {
      // {.number = N, .format = "...", .driver = "...", .recognise = ..., .handle = ...},
      {.number = 1, .format = "music.bin archive (24 songs)", .driver = "FMP.COM",
       .recognise = recognise_music_bin_24, .handle = handle_music_bin},
      {.number = 2, .format = "music.bin archive (35 songs)", .driver = "FMP.COM",
       .recognise = recognise_music_bin_35, .handle = handle_music_bin},
      {.number = 3, .format = "LIB archive", .driver = "FMP.COM / PMD.COM",
       .recognise = recognise_lib_archive, .handle = handle_lib_archive},
      {.number = 4, .format = "FMP song", .driver = "FMP.COM",
       .recognise = recognise_fmp_song, .handle = play_fmp_song},
      {.number = 5, .format = "MMDR v1.1 song", .driver = "MMDR.COM(v1.1)",
       .recognise = recognise_mmdr_v11_song, .handle = handle_mmdr_v11_song},
      {.number = 6, .format = "MUS archive", .driver = "PMD.COM / MMDR.COM(v1.2)",
       .recognise = recognise_mus_archive, .handle = handle_mus_archive},
      {.number = 7, .format = "MMDR v1.2 song", .driver = "MMDR.COM(v1.2)",
       .recognise = recognise_mmdr_v12_song, .handle = handle_mmdr_v12_song},
      {.number = 8, .format = "KAKY archive", .driver = "PLAY5.COM",
       .recognise = recognise_kaky_archive, .handle = handle_kaky_archive},
      {.number = 9, .format = "PLAY5 song", .driver = "PLAY5.COM",
       .recognise = recognise_play5_song, .handle = play_play5_song},
      {.number = 10, .format = "SGS.D archive", .driver = "FMX.COM",
       .recognise = recognise_sgs_archive, .handle = handle_sgs_archive},
      {.number = 11, .format = "packed FMX/MMX song", .driver = "FMX.COM",
       .recognise = recognise_packed_fmx_song, .handle = load_packed_fmx_song},
      {.number = 12, .format = "FMX song", .driver = "FMX.COM",
       .recognise = recognise_plain_fmx_song, .handle = load_plain_fmx_song},
      {.number = 13, .format = "bgm archive (4 songs)", .driver = "FMP3.COM",
       .recognise = recognise_bgm_archive, .handle = handle_bgm_archive},
      {.number = 14, .format = "allbgm.dat (hint)", .driver = "FMP3.COM / FMP2.COM",
       .recognise = recognise_allbgm_data, .handle = handle_allbgm_data},
      {.number = 15, .format = "allbgm.hed index (117 songs)", .driver = "FMP3.COM / FMP2.COM",
       .recognise = recognise_allbgm_index, .handle = handle_allbgm_index},
      {.number = 16, .format = "packed FMP3 song (SLZ1, 01h)", .driver = "FMP3.COM",
       .recognise = recognise_fmp3_slz1, .handle = handle_fmp3_slz1},
      {.number = 17, .format = "packed FMP3 song (SLZ1, 02h 2Eh)", .driver = "FMP3.COM",
       .recognise = recognise_fmp3_slz1_plain_head, .handle = handle_fmp3_slz1},
      {.number = 18, .format = "tree-coded FMP3 song", .driver = "FMP3.COM",
       .recognise = recognise_fmp3_tree, .handle = play_fmp3_tree},
      {.number = 19, .format = "packed FMP3 song", .driver = "FMP3.COM",
       .recognise = recognise_fmp3_lz5, .handle = handle_fmp3_lz5},
      {.number = 20, .format = "FMP3/FMP2 song", .driver = "FMP3.COM / FMP2.COM",
       .recognise = recognise_fmp3_plain, .handle = play_fmp3_plain},
      {.number = 21, .format = "MUSIC.COM song (.mdb)", .driver = "MUSIC.COM(INT70H)",
       .recognise = recognise_music70_song, .handle = load_music70_song},
      {.number = 22, .format = "With-tagged archive", .driver = "MUSIC.COM(INT60H) / PLAY5.COM",
       .recognise = recognise_with_archive, .handle = handle_with_archive},
      {.number = 23, .format = "disk archive", .driver = "MUSIC.COM(INT60H)",
       .recognise = recognise_disk_archive, .handle = handle_disk_archive},
      {.number = 24, .format = "offset-table archive", .driver = "MUSIC.COM(INT60H)",
       .recognise = recognise_offset_table_archive, .handle = handle_offset_table_archive},
      {.number = 25, .format = "MUSIC.COM song", .driver = "MUSIC.COM(INT60H)",
       .recognise = recognise_music60_song, .handle = handle_music60_song},
      {.number = 26, .format = ".flk archive", .driver = "MUSIC.COM(INT68H)",
       .recognise = recognise_flk_archive, .handle = handle_flk_archive},
      {.number = 27, .format = "BGMDRV song", .driver = "BGMDRV.COM",
       .recognise = recognise_bgmdrv_song, .handle = load_bgmdrv_song},
      {.number = 28, .format = "packed MS song", .driver = "MS.COM",
       .recognise = recognise_ms_packed, .handle = load_ms_packed},
      {.number = 29, .format = "MS song", .driver = "MS.COM",
       .recognise = recognise_ms_plain, .handle = load_ms_plain},
      {.number = 30, .format = "data.pac archive", .driver = "NAX.COM / MINT.COM",
       .recognise = recognise_data_pac, .handle = handle_data_pac},
      {.number = 31, .format = "NAX/MINT song", .driver = "NAX.COM / MINT.COM",
       .recognise = recognise_nax_mint, .handle = handle_nax_mint},
      {.number = 32, .format = "HMM song", .driver = "HMM.COM",
       .recognise = recognise_hmm_song, .handle = load_hmm_song},
      {.number = 33, .format = "13-song archive", .driver = "MMD.COM",
       .recognise = recognise_mmd_13_archive, .handle = handle_mmd_13_archive},
      {.number = 34, .format = "dlb archive", .driver = "MMD.COM / PMD.COM",
       .recognise = recognise_dlb_archive, .handle = handle_dlb_archive},
      {.number = 35, .format = "lbx archive", .driver = "PMD.COM / MMD.COM",
       .recognise = recognise_lbx_archive, .handle = handle_lbx_archive},
      {.number = 36, .format = "packed MMD song (eLZ0)", .driver = "MMD.COM",
       .recognise = recognise_mmd_elz0, .handle = handle_mmd_elz0},
      {.number = 37, .format = "disk library (hint)", .driver = "MMD.COM / PMD.COM",
       .recognise = recognise_disk_library, .handle = handle_disk_library},
      {.number = 38, .format = "disk catalogue", .driver = "PMD.COM / MMD.COM",
       .recognise = recognise_disk_catalog, .handle = handle_disk_catalog},
      {.number = 39, .format = "0d .dat archive", .driver = "PMD.COM / MMD.COM",
       .recognise = recognise_dat0d_archive, .handle = handle_dat0d_archive},
      {.number = 40, .format = "DLB archive", .driver = "MMD.COM / PMD.COM",
       .recognise = recognise_inverted_dlb, .handle = handle_inverted_dlb},
      {.number = 41, .format = "MMD song", .driver = "MMD.COM",
       .recognise = recognise_mmd_song, .handle = handle_mmd_song},
      {.number = 42, .format = "packed PMD song or bank (0Fh 00h 3Ch 0Ah)", .driver = "PMD.COM",
       .recognise = recognise_pmd_packed_bank, .handle = handle_pmd_packed_bank},
      {.number = 43, .format = ".fsp data file", .driver = "PMD.COM",
       .recognise = recognise_fsp_data, .handle = handle_fsp_data},
      {.number = 44, .format = "itour_ index", .driver = "PMD.COM",
       .recognise = recognise_itour_index, .handle = handle_itour_index},
      {.number = 45, .format = "packed PMD song (eLZ0)", .driver = "PMD.COM",
       .recognise = recognise_pmd_elz0, .handle = handle_pmd_elz0},
      {.number = 46, .format = "PPS sample data", .driver = "PDR.COM / PPSDRV.COM",
       .recognise = recognise_pps_samples, .handle = handle_pps_samples},
      {.number = 47, .format = "packed PMD song (FFh E5h FFh)", .driver = "PMD.COM",
       .recognise = recognise_pmd_ffe5ff, .handle = handle_pmd_ffe5ff},
      {.number = 48, .format = "packed PMD song (LZ 1Ah)", .driver = "PMD.COM",
       .recognise = recognise_pmd_lz1a, .handle = handle_pmd_lz1a},
      {.number = 49, .format = "PMD song or bank", .driver = "PMD.COM",
       .recognise = recognise_pmd_plain, .handle = handle_pmd_plain},
      {.number = 50, .format = "KZD song bank", .driver = "CMD.COM",
       .recognise = recognise_cmd_bank, .handle = handle_cmd_bank},
      {.number = 51, .format = "CMD song", .driver = "CMD.COM",
       .recognise = recognise_cmd_song, .handle = load_cmd_song},
      {.number = 52, .format = "EMI song with tone files", .driver = "EMI.COM",
       .recognise = recognise_emi_song, .handle = load_emi_song},
      {.number = 53, .format = "NARU/SARI song", .driver = "NARU.COM / SARI.COM",
       .recognise = recognise_naru_song, .handle = load_naru_song},
      {.number = 54, .format = "TRPSCHRN song", .driver = "TRPSCHRN.COM",
       .recognise = recognise_trpschrn_song, .handle = load_trpschrn_song},
      {.number = 55, .format = "MDRV98 song", .driver = "MDRV98.COM",
       .recognise = recognise_mdrv98_song, .handle = load_mdrv98_song},
      {.number = 56, .format = "FPLAY song", .driver = "FPLAY.COM",
       .recognise = recognise_fplay_song, .handle = load_fplay_song},
      {.number = 57, .format = "yuno_ archive", .driver = "PLAY6.COM",
       .recognise = recognise_yuno_archive, .handle = handle_yuno_archive},
      {.number = 58, .format = "ELF song", .driver = "PLAY6.COM",
       .recognise = recognise_elf_song, .handle = load_elf_song},
      {.number = 59, .format = "MBMUS song", .driver = "MBMUS.COM",
       .recognise = recognise_mbmus_song, .handle = load_mbmus_song},
  };
  // The reference matters: were the vector returned by value, the span made in handler_chain would
  // point into a temporary that is gone when that function returns.
  return kRows;
}

}  // namespace

// Gives a read-only view of the table and owns nothing. The numbers run from 1 to 59 without a
// gap, so index k holds row k + 1: handler_chain()[49] is row 50. That lookup stays true only if a
// row inserted in the middle also renumbers the rows after it.
std::span<const ChainRow> handler_chain() {
  // The vector converts to a span without copying its rows. The vector is const, so nothing can
  // grow or reorder it and move the rows under a span already handed out.
  return rows();
}

// Expects an open file, with file_name, song_number, data_offset and data_length set as run_player
// sets them. Control leaves in one of two ways: a handler ends the program from inside the loop,
// or the loop runs past the last row. The second happens when no row accepted, and also when rows
// accepted but their handlers came back. The return itself does not tell these apart; only the
// numbers added to rows_taken do.
void walk_chain(Player& p) {
  // One forward pass: if the handler of row 3 returns, row 4 is asked next, and rows 1 to 3 are
  // not asked about the entry it left. An archive row that hands entries on must therefore stand
  // above the rows for the songs it can contain. Each row gets one chance, so the walk ends even
  // if every handler returns.
  for (const ChainRow& row : handler_chain()) {
    // The null test comes first, so a row without a recogniser is skipped and not recorded.
    // Recognisers get a mutable Player and nothing is restored when one declines: a recogniser
    // that changed file_name or data_length and then returned false would alter what the rows
    // below see.
    if (row.recognise == nullptr || !row.recognise(p)) continue;
    // Recorded before the handler runs, because a handler may not return: load_cmd_song, for one,
    // finishes with exit. A caller that made its own Player can then still read which row ended
    // the run. For a KZD bank that rows 1 to 49 declined, 50 is in the list before handle_cmd_bank
    // picks a block. Handlers that return leave their numbers too, so one walk can add several, in
    // rising order.
    p.rows_taken.push_back(row.number);
    // A handler that returns has left PlayerState describing one of its entries (an
    // archive that lets the walk go on); the next row looks at that.
    if (row.handle != nullptr) row.handle(p);
  }
}

}  // namespace tavik
