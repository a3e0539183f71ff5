// BGMDRV.COM, the driver on INT 64h or, when installed so (--vector 68), on INT 68h. It
// plays from the taviksp buffer and carries "KIN_BGM" at 0103h of its segment.
// Stop: AH=03h. Fade: AH=04h.
// Song: AH=00h, 01h and 02h (three ways of starting) play the song at DS:DX.
#include "residents/standins.h"

namespace tavik {

namespace {

constexpr uint8_t kVectors[] = {0x64};
constexpr StandinOption kOptions[] = {
    {"vector", "64|68", "which vector it takes (default 64)"},
};

std::optional<uint8_t> vector_from(std::string_view s) {
  if (s == "64" || s == "64h") return 0x64;
  if (s == "68" || s == "68h") return 0x68;
  return std::nullopt;
}

std::vector<uint8_t> vectors_for(const ResidentRecord& rec) {
  auto it = rec.options.find("vector");
  return {it == rec.options.end() ? uint8_t{0x64} : vector_from(it->second).value_or(0x64)};
}

std::string check_options(const std::map<std::string, std::string>& options) {
  if (auto v = options.find("vector"); v != options.end() && !vector_from(v->second))
    return "--vector must be 64 or 68, not '" + v->second + "'";
  return "";
}

void install(StandinContext& c) {
  c.put(0x0103, "KIN_BGM");
}

void play(StandinContext& c, Regs& r) {
  c.take_song_at(FarPtr(r.ds, r.dx));
  c.playing();
}

constexpr StandinCall kCalls[] = {
    on_ah(0x00, play),         // start (the player's default)
    on_ah(0x01, play),         // start (the player's "/m")
    on_ah(0x02, play),         // start (the player's "/w")
    on_ah(0x03, answer_stop),  // stop
    on_ah(0x04, answer_fade),  // fade
};

}  // namespace

const StandinDef bgmdrv_standin = {
    .name = "bgmdrv",
    .description = "BGMDRV.COM: driver on INT 64h or 68h, plays from the taviksp buffer",
    .vectors = kVectors,
    .options = kOptions,
    .check_options = check_options,
    .vectors_for = vectors_for,
    .install = install,
    .calls = kCalls,
};

}  // namespace tavik
