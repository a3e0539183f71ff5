// NAX.COM, the FM driver on INT 60h. At 0106h of its segment it carries the bytes
// 2Eh 16h or, in another edition, 2Fh 16h (--mark). It plays from the taviksp buffer,
// or, when installed with its buffer option (--own-buffer), from a buffer of its own.
// Stop: AH=02h. Fade: AH=03h.
// Songs: AH=0Ah answers in AL whether it plays from an outside buffer (01h) or from its
// own (00h); AH=01h plays the song at DX:0000 (the taviksp buffer), or, with its own
// buffer, the song held there.
#include "residents/standins.h"

namespace tavik {

namespace {

constexpr uint8_t kVectors[] = {0x60};
constexpr StandinOption kOptions[] = {
    {"mark", "2e|2f", "which of its two marks it carries at 0106h (default 2e)"},
    {"own-buffer", "", "plays from a buffer of its own instead of the taviksp buffer"},
};

std::string check_options(const std::map<std::string, std::string>& options) {
  if (auto m = options.find("mark"); m != options.end() && m->second != "2e" && m->second != "2f")
    return "--mark must be 2e or 2f, not '" + m->second + "'";
  return "";
}

bool wants_buffer(const ResidentRecord& rec) {
  return rec.options.count("own-buffer") != 0;
}

void install(StandinContext& c) {
  c.put(0x0106, c.option("mark", "2e") == "2f" ? std::string_view("\x2F\x16")
                                               : std::string_view("\x2E\x16"));
}

void answer_outside_buffer(StandinContext& c, Regs& r) {
  r.ax = static_cast<uint16_t>((r.ax & 0xFF00) | (c.flag("own-buffer") ? 0x00 : 0x01));
}

void play(StandinContext& c, Regs& r) {
  c.take_song_at(c.flag("own-buffer") ? c.buffer() : FarPtr(r.dx, 0));
  c.playing();
}

constexpr StandinCall kCalls[] = {
    on_ah(0x01, play),
    on_ah(0x02, answer_stop),
    on_ah(0x03, answer_fade),
    on_ah(0x0A, answer_outside_buffer),
};

void call(StandinContext& c, uint8_t, Regs& r) {
  dispatch_call(kCalls, r.ax, c, r);
}

}  // namespace

const StandinDef nax_standin = {
    .name = "nax",
    .description = "NAX.COM: FM driver on INT 60h, plays from the taviksp buffer or its own",
    .vectors = kVectors,
    .has_buffer = true,
    .options = kOptions,
    .check_options = check_options,
    .install = install,
    .call = call,
    .wants_buffer = wants_buffer,
};

}  // namespace tavik
