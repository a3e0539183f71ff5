// The tree decoder as the player runs it: tree_file read in 512-byte chunks through a
// far work block, the output stored at aux_seg:aux_off.
#include <algorithm>
#include <vector>

#include "machine/kernel/machine.h"
#include "player/codecs/codec_core.h"
#include "player/codecs/codecs.h"
#include "player/core/allocation.h"

namespace tavik {

void tree_decode(Player& p, uint32_t count) {
  Machine& m = p.machine();
  constexpr uint16_t kChunk = 512;
  FarPtr chunk = far_alloc_or_die(p, kChunk);
  const int handle = p.st.tree_file;

  codec::TreeBits in([&](std::span<uint8_t> buf) -> size_t {
    if (handle < 0) return 0;
    auto want = static_cast<uint16_t>(std::min<size_t>(buf.size(), kChunk));
    uint16_t got = m.dos.read(static_cast<uint16_t>(handle), chunk, want);
    got = std::min(got, want);
    m.mem.read_block(chunk, buf.first(got));
    return got;
  });

  FarPtr destination(p.st.aux_seg, p.st.aux_off);
  std::vector<uint8_t> out(std::min<size_t>(count, codec::kSegmentRoom - destination.off));
  codec::TreeResult r = codec::tree_decode_core(in, count, out);
  if (r.written > 0) m.mem.write_block(destination, std::span<const uint8_t>(out).first(r.written));
  p.st.aux_off = static_cast<uint16_t>(p.st.aux_off + r.written);

  // The chunk read ahead; the stream itself stands just after the last byte used.
  if (handle >= 0 && in.buffered() > 0)
    m.dos.seek(static_cast<uint16_t>(handle), -static_cast<int32_t>(in.buffered()), 1);
  far_release(p, chunk);
}

}  // namespace tavik
