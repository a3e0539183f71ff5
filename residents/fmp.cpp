// FMP.COM, the FM driver on INT D2h, with a song buffer of its own. Its resident header
// follows its entry point E:
//   E+2  "FMP"            the residency mark
//   E+5  a 16-bit word    its version times 100 (--version, 427 by default)
//   E+7  one byte         a revision letter (--revision), 0 for none
// Stop: AX=0000h. Fade: AH=10h (AL = speed).
// Play: AX=0002h loads the file named at DS:DX; AX=0003h takes the song at DS:SI.
#include "residents/song_calls.h"
#include "residents/standins.h"

namespace tavik {

namespace {

constexpr uint8_t kVectors[] = {0xD2};
constexpr StandinOption kOptions[] = {
    {"version", "N", "its version word, the version times 100 (default 427)"},
    {"revision", "C", "a revision letter after the version (default none)"},
};

// A version word given as -32768..65535 (the player reads it as a signed number).
std::optional<uint16_t> version_from(std::string_view s) {
  bool negative = !s.empty() && s[0] == '-';
  if (negative) s.remove_prefix(1);
  if (s.empty() || s.size() > 5) return std::nullopt;
  long v = 0;
  for (char ch : s) {
    if (ch < '0' || ch > '9') return std::nullopt;
    v = v * 10 + (ch - '0');
  }
  if (negative) v = -v;
  if (v < -32768 || v > 65535) return std::nullopt;
  return static_cast<uint16_t>(v);
}

std::string check_options(const std::map<std::string, std::string>& options) {
  if (auto v = options.find("version"); v != options.end() && !version_from(v->second))
    return "--version must be a number from -32768 to 65535, not '" + v->second + "'";
  if (auto r = options.find("revision");
      r != options.end() && (r->second.size() != 1 || r->second[0] <= ' ' || r->second[0] > '~'))
    return "--revision must be one letter, not '" + r->second + "'";
  return "";
}

void install(StandinContext& c) {
  c.put_at_entry(2, "FMP");
  const uint16_t version = version_from(c.option("version", "427")).value_or(427);
  const char word[2] = {static_cast<char>(version & 0xFF), static_cast<char>(version >> 8)};
  c.put_at_entry(5, std::string_view(word, 2));
  const std::string revision = c.option("revision");
  const char letter = revision.empty() ? '\0' : revision[0];
  c.put_at_entry(7, std::string_view(&letter, 1));
}

constexpr StandinCall kCalls[] = {
    on_ax(0x0000, answer_stop),
    on_ax(0x0002, song_calls::play_file_named_at_ds_dx),  // the file's full path
    on_ax(0x0003, song_calls::play_song_at_ds_si),
    on_ah(0x10, answer_fade),
};

}  // namespace

const StandinDef fmp_standin = {
    .name = "fmp",
    .description = "FMP.COM: FM driver on INT D2h, with its song buffer",
    .vectors = kVectors,
    .has_buffer = true,
    .options = kOptions,
    .check_options = check_options,
    .install = install,
    .calls = kCalls,
};

}  // namespace tavik
