// Rows 5 and 7 and the MMDR driver steps: the two song recognisers, the version probes,
// the readiness calls, the unpack into the taviksp buffer and the start.
#include "player/handlers/mmdr.h"

#include <string>

#include "common/gateway.h"
#include "player/bufclient/buffer_client.h"
#include "player/core/messages.h"
#include "player/handlers/common_steps.h"
#include "player/handlers/lz_unpack.h"

namespace tavik {

namespace {

// The packed stream of an MMDR song: T at 0, the stream from 4, ring start FEEh.

bool byte_is(Player& p, uint32_t pos, int value) {
  return peek_file_byte(p, p.st.file_handle, pos) == value;
}

bool version_resident(Player& p, std::string_view mark) {
  return probe_resident(p.machine(), kMmdrInt, kMmdrVersionPlace, true, mark) == 0;
}

// One readiness call: AH=00h with AL; true when the driver answers AL = 01h.
bool ready_after(Player& p, uint8_t al) {
  call_driver(p.drv, kMmdrInt, 0x00, al);
  return (p.drv.regs.output.ax & 0xFF) == 0x01;
}

bool selected_has(const Player& p, std::string_view text) {
  return p.st.selected_name.view().find(text) != std::string_view::npos;
}

}  // namespace

bool recognise_mmdr_v11_song(Player& p) {
  return byte_is(p, 4, 0x00) && byte_is(p, 10, 0xFF) && byte_is(p, 9, 0xD7);
}

void handle_mmdr_v11_song(Player& p) {
  p.st.selected_name.set(p.st.file_name.text());
  announce_driver(p, kMmdrV11Name, version_resident(p, kMmdrV11Mark));
  play_mmdr_song(p);
}

bool recognise_mmdr_v12_song(Player& p) {
  return byte_is(p, 2, 0x00) && byte_is(p, 3, 0x00) && byte_is(p, 4, 0x00) && byte_is(p, 8, 0xFF);
}

void handle_mmdr_v12_song(Player& p) {
  p.st.selected_name.set(p.st.file_name.text());
  load_mmdr_v12_song(p);
}

void load_mmdr_v12_song(Player& p) {
  announce_driver(p, kMmdrV12Name, version_resident(p, kMmdrV12Mark));
  play_mmdr_song(p);
}

void play_mmdr_song(Player& p) {
  // The first call passes DX as earlier calls left it.
  if (!ready_after(p, kMmdrPrepare)) {
    p.drv.regs.input.dx = 0;
    if (!ready_after(p, kMmdrReset)) {
      p.drv.regs.input.dx = 1;
      call_driver(p.drv, kMmdrInt, 0x00, kMmdrReset);
    }
  }

  require_buffer_service(p);
  print_empty_line(p);

  // A v1.1 song, or a plain file named ".md", is packed in mode 2; a ".MD" entry of the
  // MUS archive in mode 6 for v1.2. At most one of the two unpacks runs: the first closes
  // the song file, so a second would only overwrite the song with what a closed file gives.
  if (version_resident(p, kMmdrV11Mark) || selected_has(p, ".md")) {
    lz_unpack(p, packed::kSize0Stream4, buffer_address(p));
  } else if (version_resident(p, kMmdrV12Mark) && selected_has(p, ".MD")) {
    lz_unpack(p, packed::kMusEntry, buffer_address(p));
  }

  const FarPtr buffer = buffer_address(p);
  p.drv.regs.input.dx = buffer.seg;
  p.drv.regs.input.si = buffer.off;
  call_driver(p.drv, kMmdrInt, 0x00, kMmdrStart);
  p.exit(0);
}

}  // namespace tavik
