// PLAY5.COM, the driver on INT F2h. At 0102h of its segment it keeps its name as text,
// which begins with "PLAY" or, in some editions, "music" (--mark); the player shows that
// text. It copies the songs it is handed into a buffer of its own. Its functions are
// AH=00h with the function in AL.
// Stop: AX=0002h. Fade: AX=0003h (BX = speed).
// Song: AX=0000h takes the song at DS:BX (copied during the call) and plays it.
#include "machine/text/cp932.h"
#include "residents/standins.h"

namespace tavik {

namespace {

constexpr uint8_t kVectors[] = {0xF2};
constexpr StandinOption kOptions[] = {
    {"mark", "PLAY|music", "which mark its text at 0102h begins with (default PLAY)"},
    {"text", "T", "the whole text at 0102h instead (at most 80 bytes as Shift-JIS)"},
};

constexpr size_t kMaxText = 80;

std::string text_as_cp932(const std::string& utf8) {
  return utf8_to_cp932(utf8).value_or("");
}

std::string check_options(const std::map<std::string, std::string>& options) {
  if (auto m = options.find("mark");
      m != options.end() && m->second != "PLAY" && m->second != "music")
    return "--mark must be PLAY or music, not '" + m->second + "'";
  if (auto t = options.find("text"); t != options.end()) {
    std::optional<std::string> cp932 = utf8_to_cp932(t->second);
    if (!cp932) return "--text has no Shift-JIS form";
    if (cp932->size() > kMaxText) return "--text is longer than 80 bytes as Shift-JIS";
    if (cp932->find('\0') != std::string::npos) return "--text may not hold a NUL";
  }
  return "";
}

void install(StandinContext& c) {
  std::string text = c.flag("text")                        ? text_as_cp932(c.option("text"))
                     : c.option("mark", "PLAY") == "music" ? "music PLAY5.COM stand-in"
                                                           : "PLAY5.COM stand-in";
  text.push_back('\0');
  c.put(0x0102, text);
}

void take_and_play(StandinContext& c, Regs& r) {
  c.take_song_at(FarPtr(r.ds, r.bx));
  c.playing();
}

constexpr StandinCall kCalls[] = {
    on_ax(0x0000, take_and_play),
    on_ax(0x0002, answer_stop),
    on_ax(0x0003, answer_fade),
};

}  // namespace

const StandinDef play5_standin = {
    .name = "play5",
    .description = "PLAY5.COM: driver on INT F2h, with its song buffer",
    .vectors = kVectors,
    .has_buffer = true,
    .options = kOptions,
    .check_options = check_options,
    .install = install,
    .calls = kCalls,
};

}  // namespace tavik
