// The additive descrambler over a block in machine memory.
#include <algorithm>
#include <vector>

#include "player/codecs/codec_core.h"
#include "player/codecs/codecs.h"

namespace tavik {

void descramble_bytes(Memory& mem, uint16_t length, FarPtr block) {
  size_t changed = (size_t{length} + 12) / 13 * 13;
  size_t n = std::min(changed, codec::kSegmentRoom - size_t{block.off});
  std::vector<uint8_t> bytes = mem.read_vector(block, static_cast<uint32_t>(n));
  codec::descramble(bytes, length);
  if (!bytes.empty()) mem.write_block(block, bytes);
}

}  // namespace tavik
