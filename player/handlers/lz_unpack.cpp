// The LZSS decoders as the player runs them: work blocks from the
// far heap, the load through read_file_at or transfer_to_driver, the buffer service's
// clear and size check, the core decode, and one journalled copy of the output into the
// destination.
#include "player/handlers/lz_unpack.h"

#include <algorithm>
#include <vector>

#include "player/bufclient/buffer_client.h"
#include "player/codecs/codec_core.h"
#include "player/core/messages.h"
#include "player/handlers/common_steps.h"

namespace tavik {

namespace {

// The loaded block as host bytes: the L bytes that were read and 13 zero bytes of slack.
// The slack is kept on the host, so a block whose slack would pass its segment's end
// still reads as the data followed by zeros.
std::vector<uint8_t> host_block(const Memory& mem, FarPtr block, uint16_t length) {
  std::vector<uint8_t> v = mem.read_vector(block, length);
  v.resize(size_t{length} + codec::kSlack, 0);
  return v;
}

// Stores the output at the destination, up to the end of its segment.
void store(Memory& mem, FarPtr destination, std::span<const uint8_t> out) {
  if (!out.empty()) mem.write_block(destination, out);
}

size_t room_in_segment(FarPtr destination) {
  return codec::kSegmentRoom - destination.off;
}

}  // namespace

void lz_unpack(Player& p, const PackedForm& form, FarPtr destination) {
  const codec::LzMode* m = codec::lz_mode(form.mode);
  if (m == nullptr) return;
  Memory& mem = p.machine().mem;
  const auto length = static_cast<uint16_t>(p.st.data_length);

  // 1-2: the ring and the loaded block, then the load.
  FarPtr ring = far_alloc_or_die(p, codec::kRingSize);
  FarPtr block = far_alloc_or_die(p, uint32_t{length} + codec::kSlack);
  if (m->load_by_transfer) {
    transfer_to_driver(p, p.st.file_handle, p.st.data_offset, p.st.data_length, block,
                       p.st.selected_name.view());
  } else {
    read_file_at(p, p.st.file_handle, p.st.data_offset, p.st.data_length, block);
  }
  std::vector<uint8_t> data = host_block(mem, block, length);

  // 3: mode 6's descramble; 5: the unpacked size T (neither touches the machine).
  uint16_t t = codec::lz_prepare(*m, data, length, form.size_position);

  // 4: the service buffer is cleared when the destination lies in its segment.
  if (buffer_service_present(p)) {
    FarPtr buffer = buffer_address(p);
    if (destination.seg == buffer.seg) clear_buffer(p);
  }
  // 6: the size check when the destination is the buffer's start.
  if (buffer_service_present(p)) {
    FarPtr buffer = buffer_address(p);
    if (destination.seg == buffer.seg && destination.off == buffer.off) require_buffer_size(p, t);
  }

  // 7-8: the complement and the decode.
  std::vector<uint8_t> out(room_in_segment(destination));
  size_t n = codec::lz_decode(*m, data, length, form.ring_start, form.data_start, t, out);
  store(mem, destination, std::span<const uint8_t>(out).first(n));

  // 9
  far_release(p, block);
  far_release(p, ring);
}

void lz_unpack_stream(Player& p, uint16_t data_start, FarPtr destination,
                      std::string_view name_cp932) {
  Memory& mem = p.machine().mem;
  const auto length = static_cast<uint16_t>(p.st.data_length);

  FarPtr ring = far_alloc_or_die(p, codec::kRingSize);
  print_empty_line(p);
  FarPtr block = far_alloc_or_die(p, uint32_t{length} + codec::kSlack);
  transfer_to_driver(p, p.st.file_handle, p.st.data_offset, p.st.data_length, block, name_cp932);
  std::vector<uint8_t> data = host_block(mem, block, length);

  std::vector<uint8_t> out(room_in_segment(destination));
  size_t n = codec::lz_stream_decode(data, length, data_start, out);
  store(mem, destination, std::span<const uint8_t>(out).first(n));

  far_release(p, block);
  far_release(p, ring);
}

}  // namespace tavik
