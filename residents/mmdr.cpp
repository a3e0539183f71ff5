// MMDR.COM, the FM driver on INT 7Eh, versions 1.1 and 1.2. It plays from the taviksp
// buffer. Its version text, "MMD v1.1" or "MMD v1.2", stands in the eight bytes just
// before its entry point. All its functions are AH=00h with the function in AL:
// AL=00h and AL=04h answer in AL (--answer, 1 by default); AL=03h stops; AL=06h fades
// (DX = speed); AL=02h plays the song at DX:SI (segment in DX), in the taviksp buffer.
#include "residents/standins.h"

namespace tavik {

namespace {

constexpr uint8_t kVectors[] = {0x7E};
constexpr StandinOption kOptions[] = {
    {"version", "1.1|1.2", "which version it reports (default 1.2)"},
    {"answer", "N", "the AL it returns to AX=0000h and AX=0004h, 0 to 255 (default 1)"},
};

std::optional<uint8_t> parse_answer(std::string_view s) {
  if (s.empty() || s.size() > 3) return std::nullopt;
  unsigned v = 0;
  for (char ch : s) {
    if (ch < '0' || ch > '9') return std::nullopt;
    v = v * 10 + static_cast<unsigned>(ch - '0');
  }
  if (v > 255) return std::nullopt;
  return static_cast<uint8_t>(v);
}

// AX=0000h and AX=0004h: it answers in AL.
void answer_al(StandinContext& c, Regs& r) {
  r.set_al(parse_answer(c.option("answer", "1")).value_or(1));
}

// AX=0002h: it plays the song where the caller put it, up to the last byte written there
// since it was stopped.
void play_song(StandinContext& c, Regs& r) {
  c.take_song_at(FarPtr(r.dx, r.si));
  c.playing();
}

std::string check_options(const std::map<std::string, std::string>& options) {
  if (auto v = options.find("version");
      v != options.end() && v->second != "1.1" && v->second != "1.2")
    return "--version must be 1.1 or 1.2, not '" + v->second + "'";
  if (auto a = options.find("answer"); a != options.end() && !parse_answer(a->second))
    return "--answer must be a number from 0 to 255, not '" + a->second + "'";
  return "";
}

void install(StandinContext& c) {
  c.put_at_entry(-8, c.option("version", "1.2") == "1.1" ? "MMD v1.1" : "MMD v1.2");
}

constexpr StandinCall kCalls[] = {
    on_ax(0x0000, answer_al),    // ready? (DX = 0 or 1)
    on_ax(0x0004, answer_al),    // ready?
    on_ax(0x0002, play_song),    // start, DX:SI = the song
    on_ax(0x0003, answer_stop),  // stop
    on_ax(0x0006, answer_fade),  // fade, DX = speed
};

}  // namespace

const StandinDef mmdr_standin = {
    .name = "mmdr",
    .description = "MMDR.COM: FM driver on INT 7Eh, plays from the taviksp buffer",
    .vectors = kVectors,
    .options = kOptions,
    .check_options = check_options,
    .install = install,
    .calls = kCalls,
};

}  // namespace tavik
