// The player's message catalogue: every message with its colour and placeholders, in
// one table. Texts are CP932; printing is one formatted print per message.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>
#include <string_view>

#include "player/core/player_state.h"

namespace tavik {

enum class Msg {
  kNotSupported,    // red   "%s は tavik サポート外のデータです"            -> 1
  kFileNotFound,    // red   "指定ファイル %s が見つかりません"              -> 6
  kFplayNumber,     // green "fplay.com の曲番号指定(0～255)を確認しました"
  kFplaySong,       // yellow "データファイルの %d 番を演奏します"
  kSequenceData,    // green "%s のシーケンスデータを確認しました"
  kDriverResident,  // green "音源ドライバー %s の常駐を確認しました"
  kDriverMissing,   // red   "音源ドライバー %s が常駐していません"          -> 2
  kNewerDriver,     // red   "最新版の %s をご用意ください"                  -> 11
  kArchive,         // green "分解可能なファイルを認識しました"
  kSongRange,       // green "演奏番号を %u ～ %u の範囲で設定してください"  -> 5
  kNoMemory,        // red   "作業領域の確保に失敗しました"                  -> 9
  kTransferred,     // yellow "選択データ %s %u バイト転送完了"
  kNeedBuffer,  // red   "このデータの演奏には taviksp.exe の常駐が必要です" -> 3
  kBufferResident,  // green "バッファプログラム %s の常駐を確認しました"
  kBufferTooSmall,  // red   "このデータには %u バイトの taviksp バッファが必要です" -> 4
  kEffectData,     // red   "%s は %s の効果音データです"                   -> 8
  kCallAllbgmHed,  // green "分解情報ファイル allbgm.hed を呼び出してください" -> 7
  kNoAllbgmDat,    // red   "データファイル allbgm.dat が見つかりません"    -> 6
  kNaxBufferOption,  // red   "nax/mint側のバッファオプションを解除してください" -> 0
  kUnsupportedLz,  // red   "未対応のＬＺ圧縮データが選択されました"        -> 1
  kCallDiskCat,  // green "分解情報ファイル disk_*.cat を呼び出してください" -> 7
  kNoDiskLib,    // red   "データファイル disk_*.lib が見つかりません"    -> 6
  kCallIdf,      // green "分解情報ファイル *.idf を呼び出してください"   -> 7
  kNoFsp,        // red   "同名のデータファイル *.fsp が見つかりません"   -> 6
  kPpsData,      // green "%s のサンプリングデータを確認しました" (the PCM driver)
  kPpsNotWorking,   // red   "PDR / PPSDRV が動作していません"               -> 10
  kSsgPcm,          // green "SSGPCMドライバー対応環境を確認しました"
  kSampleNotFound,  // red   "要求された %s が見つかりません"                -> 6
  kToneNotFound,    // red   "音色設定ファイル %s が見つかりません"          -> 6
  kFplayChanged,    // cyan  "fplay.com のシーケンスデータを変更しました"
};

// Prints the message (colour, text, ESC[37m, LF) with printf-style arguments; %s
// arguments are CP932 texts (const char*), %u and %d 16-bit numbers (unsigned / int).
void say(Player& p, Msg m, ...);
// Prints the message and ends the program with its exit code. Only for messages that
// have one (message_exit_code >= 0); any other is a programming error (std::logic_error).
[[noreturn]] void fail(Player& p, Msg m, ...);
// A title line (cyan, its label, the text, white, a line break), noted in the run's
// report; `line` is its place in kTitleLabels.
void say_title(Player& p, size_t line, std::string_view text_cp932);
// A song's comment between two rules of `rule` dashes, white; each of its lines (cut at
// CR or LF) noted in the run's report.
void say_comment(Player& p, std::string_view text_cp932, size_t rule);
// Prints raw CP932 bytes, and an empty line.
void print_raw(Player& p, std::string_view cp932);
void print_empty_line(Player& p);

// The exit code of an archive entry of no kind the player knows (it says nothing more).
inline constexpr int kExitUnknownEntry = 99;

// The exit code that follows a message when `fail` prints it, or -1 for a message that
// never ends the run on its own.
int message_exit_code(Msg m);

// The formatted print: %s (a NUL-terminated CP932 text), %u and %d (16-bit numbers),
// %x (32-bit, lower-case hex), with an optional 0 flag and width ("%08x"), and %%.
// For the few outputs that are not catalogue messages (title lines, hex dumps).
std::string format_cp932(const char* format, ...);
std::string vformat_cp932(std::string_view format, va_list args);

// The banner every run prints first (cyan line, white, newline, empty line) and the help
// screen (ending in ESC[37m without a newline), as CP932 bytes.
std::string_view banner_text();
std::string_view help_text();

// Colour escapes.
inline constexpr std::string_view kRed = "\x1b[31m";
inline constexpr std::string_view kGreen = "\x1b[32m";
inline constexpr std::string_view kYellow = "\x1b[33m";
inline constexpr std::string_view kCyan = "\x1b[36m";
inline constexpr std::string_view kWhite = "\x1b[37m";

}  // namespace tavik
