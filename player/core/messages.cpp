#include "player/core/messages.h"

#include <array>
#include <cstdarg>
#include <stdexcept>
#include <string>
#include <vector>

#include "machine/text/cp932.h"

namespace tavik {

namespace {

// Has to be negative: 0 is a real exit code here, the one that follows kNaxBufferOption.
constexpr int kNoExit = -1;

struct MessageRow {
  Msg id;
  std::string_view colour;
  std::string_view text;  // UTF-8 here; printed as its CP932 form
  int exit_code;          // the code `fail` ends with; kNoExit for messages that never end a run
};

// Every message of the player, with its colour and the exit code that follows it. The
// song-range hint is green and the NAX/MINT hint red with code 0, as the drivers' users
// know them.
constexpr MessageRow kMessages[] = {
    {Msg::kNotSupported, kRed, "%s は tavik サポート外のデータです", 1},
    {Msg::kFileNotFound, kRed, "指定ファイル %s が見つかりません", 6},
    {Msg::kFplayNumber, kGreen, "fplay.com の曲番号指定(0～255)を確認しました", kNoExit},
    {Msg::kFplaySong, kYellow, "データファイルの %d 番を演奏します", kNoExit},
    {Msg::kSequenceData, kGreen, "%s のシーケンスデータを確認しました", kNoExit},
    {Msg::kDriverResident, kGreen, "音源ドライバー %s の常駐を確認しました", kNoExit},
    {Msg::kDriverMissing, kRed, "音源ドライバー %s が常駐していません", 2},
    {Msg::kNewerDriver, kRed, "最新版の %s をご用意ください", 11},
    {Msg::kArchive, kGreen, "分解可能なファイルを認識しました", kNoExit},
    {Msg::kSongRange, kGreen, "演奏番号を %u ～ %u の範囲で設定してください", 5},
    {Msg::kNoMemory, kRed, "作業領域の確保に失敗しました", 9},
    {Msg::kTransferred, kYellow, "選択データ %s %u バイト転送完了", kNoExit},
    {Msg::kNeedBuffer, kRed, "このデータの演奏には taviksp.exe の常駐が必要です", 3},
    {Msg::kBufferResident, kGreen, "バッファプログラム %s の常駐を確認しました", kNoExit},
    {Msg::kBufferTooSmall, kRed, "このデータには %u バイトの taviksp バッファが必要です", 4},
    {Msg::kEffectData, kRed, "%s は %s の効果音データです", 8},
    {Msg::kCallAllbgmHed, kGreen, "分解情報ファイル allbgm.hed を呼び出してください", 7},
    {Msg::kNoAllbgmDat, kRed, "データファイル allbgm.dat が見つかりません", 6},
    {Msg::kNaxBufferOption, kRed, "nax/mint側のバッファオプションを解除してください", 0},
    {Msg::kUnsupportedLz, kRed, "未対応のＬＺ圧縮データが選択されました", 1},
    {Msg::kCallDiskCat, kGreen, "分解情報ファイル disk_*.cat を呼び出してください", 7},
    {Msg::kNoDiskLib, kRed, "データファイル disk_*.lib が見つかりません", 6},
    {Msg::kCallIdf, kGreen, "分解情報ファイル *.idf を呼び出してください", 7},
    {Msg::kNoFsp, kRed, "同名のデータファイル *.fsp が見つかりません", 6},
    {Msg::kPpsData, kGreen, "%s のサンプリングデータを確認しました", kNoExit},
    {Msg::kPpsNotWorking, kRed, "PDR / PPSDRV が動作していません", 10},
    {Msg::kSsgPcm, kGreen, "SSGPCMドライバー対応環境を確認しました", kNoExit},
    {Msg::kSampleNotFound, kRed, "要求された %s が見つかりません", 6},
    {Msg::kToneNotFound, kRed, "音色設定ファイル %s が見つかりません", 6},
    {Msg::kFplayChanged, kCyan, "fplay.com のシーケンスデータを変更しました", kNoExit},
};

// Compares each row's id with its index, so a row out of place or an enumerator inserted mid-list
// stops the build instead of pairing messages with the wrong text and code.
constexpr bool rows_in_enum_order() {
  for (size_t i = 0; i < std::size(kMessages); ++i)
    if (static_cast<size_t>(kMessages[i].id) != i) return false;
  return true;
}
static_assert(rows_in_enum_order(), "one message row per Msg, in the enum's order");

// The enum value is the index, so there is no search; a value past the table throws.
const MessageRow& row_of(Msg m) {
  const auto i = static_cast<size_t>(m);
  if (i >= std::size(kMessages)) throw std::logic_error("unknown player message");
  return kMessages[i];
}

// The text of each message in CP932, without its colour. Built once.
const std::string& text_format_of(Msg m) {
  static const std::array<std::string, std::size(kMessages)> formats = [] {
    std::array<std::string, std::size(kMessages)> f;
    for (size_t i = 0; i < std::size(kMessages); ++i) f[i] = std::string(sjis(kMessages[i].text));
    return f;
  }();
  return formats[static_cast<size_t>(m)];
}

// Fills on the left up to width, which is a minimum: "7" at width 3 with '0' gives "007", while
// longer text is never cut.
void pad(std::string& out, std::string_view digits, size_t width, char fill) {
  for (size_t n = digits.size(); n < width; ++n) out.push_back(fill);
  out.append(digits);
}

// The formatted print; each conversion's text also goes to `pieces` when given.
std::string vformat(std::string_view format, va_list args, std::vector<std::string>* pieces) {
  std::string out;
  for (size_t i = 0; i < format.size(); ++i) {
    const char c = format[i];
    if (c != '%' || i + 1 >= format.size()) {
      out.push_back(c);
      continue;
    }
    size_t j = i + 1;
    char fill = ' ';
    if (format[j] == '0') {
      fill = '0';
      ++j;
    }
    size_t width = 0;
    while (j < format.size() && format[j] >= '0' && format[j] <= '9')
      width = width * 10 + static_cast<size_t>(format[j++] - '0');
    if (j >= format.size()) {
      out.append(format.substr(i));
      break;
    }
    const size_t piece_at = out.size();
    const bool conversion = std::string_view("sudx").find(format[j]) != std::string_view::npos;
    switch (format[j]) {
      case 's': {
        const char* s = va_arg(args, const char*);
        pad(out, s ? std::string_view(s) : std::string_view(), width, ' ');
        break;
      }
      case 'u':  // a 16-bit unsigned number
        pad(out, std::to_string(static_cast<uint16_t>(va_arg(args, unsigned))), width, fill);
        break;
      case 'd': {  // a 16-bit signed number
        const int v = static_cast<int16_t>(va_arg(args, int));
        std::string digits = std::to_string(v < 0 ? -v : v);
        if (v < 0 && fill == '0') {
          out.push_back('-');
          pad(out, digits, width > 0 ? width - 1 : 0, '0');
        } else {
          pad(out, (v < 0 ? "-" : "") + digits, width, ' ');
        }
        break;
      }
      case 'x': {  // a 32-bit number in lower-case hexadecimal
        uint32_t v = va_arg(args, uint32_t);
        std::string digits;
        do {
          digits.insert(digits.begin(), "0123456789abcdef"[v & 0xF]);
          v >>= 4;
        } while (v != 0);
        pad(out, digits, width, fill);
        break;
      }
      case '%':
        out.push_back('%');
        break;
      default:  // not a conversion: printed as it stands
        out.append(format.substr(i, j - i + 1));
        break;
    }
    if (pieces != nullptr && conversion) pieces->push_back(out.substr(piece_at));
    i = j;
  }
  return out;
}

// Formats the message, notes it in the run's report and prints it: its colour, the text,
// white, a line break.
void say_formatted(Player& p, Msg m, va_list args) {
  const MessageRow& row = row_of(m);
  PlayerReport::Said said{.kind = m};
  said.text = vformat(text_format_of(m), args, &said.args);
  p.program.print(std::string(row.colour) + said.text + std::string(kWhite) + "\n");
  p.report.messages.push_back(std::move(said));
}

}  // namespace

std::string vformat_cp932(std::string_view format, va_list args) {
  return vformat(format, args, nullptr);
}

std::string format_cp932(const char* format, ...) {
  va_list args;
  va_start(args, format);
  // A string_view cannot be made from a null pointer, so a null format counts as empty.
  std::string s = vformat_cp932(format ? format : "", args);
  va_end(args);
  return s;
}

void say(Player& p, Msg m, ...) {
  va_list args;
  va_start(args, m);
  say_formatted(p, m, args);
  va_end(args);
}

void fail(Player& p, Msg m, ...) {
  const int code = row_of(m).exit_code;
  if (code == kNoExit) throw std::logic_error("this message does not end the program");
  va_list args;
  va_start(args, m);
  say_formatted(p, m, args);
  va_end(args);
  p.exit(code);
}

int message_exit_code(Msg m) {
  const int code = row_of(m).exit_code;
  return code == kNoExit ? -1 : code;
}

void say_title(Player& p, size_t line, std::string_view text_cp932) {
  if (line >= kTitleLabels.size()) throw std::logic_error("no such title line");
  p.program.print(std::string(kCyan) + std::string(kTitleLabels[line].shown) +
                  std::string(text_cp932) + std::string(kWhite) + "\n");
  p.report.titles.push_back({.line = line, .text = std::string(text_cp932)});
}

void say_comment(Player& p, std::string_view text_cp932, size_t rule) {
  const std::string dashes(rule, '-');
  p.program.print(dashes + std::string(kWhite) + std::string(text_cp932) + std::string(kWhite) +
                  dashes + "\n");
  size_t start = 0;
  while (start <= text_cp932.size()) {
    size_t end = text_cp932.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = text_cp932.size();
    p.report.titles.push_back({.text = std::string(text_cp932.substr(start, end - start))});
    start = end + 1;
  }
}

// Bypasses the formatter, so a '%' in the bytes is printed as it is.
void print_raw(Player& p, std::string_view cp932) {
  p.program.print(cp932);
}

void print_empty_line(Player& p) {
  p.program.print("\n");
}

std::string_view banner_text() {
  // Static, so the returned view stays valid after the call.
  static const std::string text =
      std::string(kCyan) + std::string(sjis("Tavik v3.2b  PC-9801 ゲームミュージックプレイヤー")) +
      std::string(kWhite) + "\n\n";
  return text;
}

std::string_view help_text() {
  // The driver list is fixed text (the player's routine version for each driver), each
  // line ending in a blank.
  static constexpr std::string_view kDrivers[] = {
      "ms     v1.1a   naru     v1.2a   mdrv98   v1.1a",
      "cmd    v1.4a   mint     v1.2b   trpschrn v1.5a",
      "emi    v1.1a   mmdr     v1.2a",
      "pmd    v1.5e   mbmus    v1.0a",
      "nax    v1.2c   music(1) v1.4a",
      "hmm    v1.0a   music(2) v1.3d",
      "mmd    v1.3d   music(3) v1.2b",
      "fmx    v1.7c   play5    v1.3b",
      "fmp    v1.0d   play6    v1.0c",
      "fmp2   v1.1a   fplay    v1.3a",
      "fmp3   v1.2b   bgmdrv   v1.1a",
  };
  static const std::string text = [] {
    std::string t;
    t += kYellow;
    t += sjis("使い方 : tavik [ﾐｭｰｼﾞｯｸﾌｧｲﾙ] or (ｵﾌﾟｼｮﾝ)\n\n");
    t += kCyan;
    t += sjis("ｵﾌﾟｼｮﾝ : /f  フェードアウト\n");
    t += sjis("\u3000\u3000     /s  ミュージックストップ\n");
    t += sjis("         /?  ヘルプ表示\n\n");
    t += kYellow;
    t += sjis("サポートドライバ (ドライバ名称 / tavikルーチンバージョン) :\n\n");
    t += kCyan;
    // These lines are plain ASCII, the same bytes in CP932, and need no conversion.
    for (std::string_view line : kDrivers) {
      t += line;
      t += " \n";
    }
    t += kWhite;
    return t;
  }();
  return text;
}

}  // namespace tavik
