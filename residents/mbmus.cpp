// MBMUS.COM, the driver on INT 68h. It carries "Pv" two bytes after its entry point, or,
// in another edition (--at 3), three bytes after it, and loads its songs into a buffer of
// its own.
// Stop: AH=03h. Fade: AH=05h.
// Song call: AH=01h loads and plays the file named at DS:DX, read through DOS.
#include "residents/song_calls.h"
#include "residents/standins.h"

namespace tavik {

namespace {

constexpr uint8_t kVectors[] = {0x68};
constexpr StandinOption kOptions[] = {
    {"at", "2|3", "where its \"Pv\" stands after the entry point (default 2)"},
};

std::string check_options(const std::map<std::string, std::string>& options) {
  if (auto a = options.find("at"); a != options.end() && a->second != "2" && a->second != "3")
    return "--at must be 2 or 3, not '" + a->second + "'";
  return "";
}

void install(StandinContext& c) {
  c.put_at_entry(c.option("at", "2") == "3" ? 3 : 2, "Pv");
}

constexpr StandinCall kCalls[] = {
    on_ah(0x01, song_calls::play_file_named_at_ds_dx),
    on_ah(0x03, answer_stop),
    on_ah(0x05, answer_fade),
};

}  // namespace

const StandinDef mbmus_standin = {
    .name = "mbmus",
    .description = "MBMUS.COM: driver on INT 68h, with its song buffer",
    .vectors = kVectors,
    .has_buffer = true,
    .options = kOptions,
    .check_options = check_options,
    .install = install,
    .calls = kCalls,
};

}  // namespace tavik
