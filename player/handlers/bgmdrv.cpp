// BGMDRV.COM songs (row 27): copied into the taviksp buffer and started from there.
#include "player/handlers/bgmdrv.h"

#include <string>
#include <string_view>
#include <vector>

#include "common/gateway.h"
#include "player/bufclient/buffer_client.h"
#include "player/core/messages.h"
#include "player/handlers/common_steps.h"
#include "player/handlers/music_steps.h"

namespace tavik {
namespace {

constexpr uint8_t kBgmdrvInt64 = 0x64;
constexpr uint8_t kBgmdrvInt68 = 0x68;

// The start call by the whole second argument (lower-cased by the command line).
struct StartCall {
  std::string_view argument;
  uint8_t ah;
};
constexpr StartCall kStartCalls[] = {{"/m", 0x01}, {"/w", 0x02}};
constexpr uint8_t kStartDefault = 0x00;

uint8_t start_call(const Player& p) {
  const std::vector<std::string>& args = p.program.args;
  if (args.size() < 3) return kStartDefault;
  for (const StartCall& c : kStartCalls)
    if (args[2] == c.argument) return c.ah;
  return kStartDefault;
}

}  // namespace

bool recognise_bgmdrv_song(Player& p) {
  return file_bytes_are(p, 0, {0x01, 0xFF, 0x38, 0x00});
}

void load_bgmdrv_song(Player& p) {
  // Found on INT 68h it is called there, even when INT 64h shows the mark too.
  const bool on64 = entry_resident(p.machine(), catalogue_entry(kCatalogueBgmdrv64));
  const bool on68 = entry_resident(p.machine(), catalogue_entry(kCatalogueBgmdrv68));
  announce_driver(p, display_name_of(kCatalogueBgmdrv64), on64 || on68);
  const uint8_t vector = on68 ? kBgmdrvInt68 : kBgmdrvInt64;

  require_buffer_service(p);
  print_empty_line(p);
  const FarPtr buffer = buffer_address(p);
  // The data PlayerState describes: the whole file, or an entry an archive row picked.
  transfer_to_driver(p, p.st.file_handle, p.st.data_offset, p.st.data_length, buffer,
                     p.st.file_name.text());
  p.drv.regs.segments.ds = buffer.seg;
  p.drv.regs.input.dx = buffer.off;
  call_driver(p.drv, vector, start_call(p), 0x00);
  p.exit(0);
}

}  // namespace tavik
