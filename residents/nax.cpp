// NAX.COM, the FM driver on INT 60h. At 0106h of its segment it carries the bytes
// 2Eh 16h or, in another edition, 2Fh 16h (--mark). It plays from the taviksp buffer,
// or, when installed with its buffer option (--own-buffer), from a buffer of its own.
// Stop: AH=02h. Fade: AH=03h.
// Songs: AH=0Ah and AH=01h; the calls are those of residents/nax_calls.h, which it shares
// with MINT.COM.
#include "residents/nax_calls.h"
#include "residents/standins.h"

namespace tavik {

namespace {

constexpr uint8_t kVectors[] = {0x60};
constexpr StandinOption kOptions[] = {
    {"mark", "2e|2f", "which of its two marks it carries at 0106h (default 2e)"},
    nax_calls::kOwnBufferOption,
};

std::string check_options(const std::map<std::string, std::string>& options) {
  if (auto m = options.find("mark"); m != options.end() && m->second != "2e" && m->second != "2f")
    return "--mark must be 2e or 2f, not '" + m->second + "'";
  return "";
}

void install(StandinContext& c) {
  c.put(0x0106, c.option("mark", "2e") == "2f" ? std::string_view("\x2F\x16")
                                               : std::string_view("\x2E\x16"));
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
    .calls = nax_calls::kCalls,
    .wants_buffer = nax_calls::wants_buffer,
};

}  // namespace tavik
