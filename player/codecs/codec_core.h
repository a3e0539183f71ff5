// The pure cores of the data codecs. They work on host spans only: the loaded data
// with its slack, and an output span whose size is the room left in the destination's
// segment. The glue in lz_unpack.cpp, tree_decode.cpp and scanners.cpp does the
// machine's side (work blocks, file reads, the buffer service, the copy into guest
// memory) around them.
//
// Every input index is checked against the span it reads, and no core writes past its
// output span, whatever the data holds.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace tavik::codec {

// Zero bytes after the loaded data: the period of the descrambler, which may run up
// to 12 bytes past the data, and what the last group of the bit stream may read.
inline constexpr size_t kSlack = 13;
inline constexpr uint32_t kRingSize = 4096;
inline constexpr uint32_t kRingMask = kRingSize - 1;
// The most one call can store into a 64 KB segment (destination offset 0).
inline constexpr size_t kSegmentRoom = 0x10000;

// Adds the 13 addends of kDescrambleKey in cycles of 13 bytes, starting at bytes[0]:
// ceil(length / 13) * 13 bytes change, those of them that lie within the span.
void descramble(std::span<uint8_t> bytes, uint16_t length);

// What the flag byte at the input position becomes before its bits are used (after
// the data complement of modes 2, 5 and 6 has been applied to it).
enum class FlagForm : uint8_t { kAsStored, kReversed, kComplemented };
// A match's two bytes b0 b1: A = position b1*16 + b0>>4, count (b0&0Fh)+3;
// B = position b0 + (b1&F0h)*16, count (b1&0Fh)+3.
enum class MatchLayout : uint8_t { kA, kB };

// One lz_unpack mode: how it loads and prepares its data and how it reads it.
struct LzMode {
  int number;
  bool load_by_transfer;  // transfer_to_driver; otherwise read_file_at (the file stays open)
  bool descramble;        // the whole loaded block descrambled first (then as mode 2)
  bool complement_data;   // the L bytes from data_start complemented
  FlagForm flag;
  MatchLayout layout;
  bool ends_on_input;  // ends when the input position reaches L after a stored byte
  bool ends_on_count;  // ends when the output count reaches T
  bool reads_size;     // T comes from the data; otherwise T = FFFFh
};

// The row of a mode, or nullptr outside 1..7.
const LzMode* lz_mode(int mode);

// Steps before the buffer service's size check: mode 6's descramble over the first
// `data_length` bytes of the block, then T read from size_position (FFFFh where the
// mode has no size). A T outside the block reads as zero bytes.
uint16_t lz_prepare(const LzMode& m, std::span<uint8_t> block, uint16_t data_length,
                    uint16_t size_position);

// The complement of modes 2, 5 and 6 (L bytes from data_start, clipped to the block),
// then the decode. `block` is the loaded data followed by its slack; `out` is the room
// in the destination's segment. Returns the number of bytes stored.
//
// A damaged stream that needs bytes beyond the block stops the call there; output that
// would run past `out` (the end of the destination's segment) stops it too.
size_t lz_decode(const LzMode& m, std::span<uint8_t> block, uint16_t data_length,
                 uint16_t ring_start, uint16_t data_start, uint16_t t, std::span<uint8_t> out);

// The bit-stream decoder: groups of eight tokens from data_start while a group's first
// byte q has q + 4 <= L. Returns the number of bytes stored into out.
size_t lz_stream_decode(std::span<const uint8_t> block, uint16_t data_length, uint16_t data_start,
                        std::span<uint8_t> out);

// Host conveniences over whole packed images (as a file would hold them): the slack is
// appended, the image is not changed, and at most `room` bytes come back.
std::vector<uint8_t> lz_unpack_bytes(int mode, std::span<const uint8_t> image, uint16_t ring_start,
                                     uint16_t data_start, uint16_t size_position,
                                     size_t room = kSegmentRoom);
std::vector<uint8_t> lz_stream_unpack_bytes(std::span<const uint8_t> image, uint16_t data_start,
                                            size_t room = kSegmentRoom);

// --- the tree decoder ---------------------------------------------------------------

// The tree decoder's input: a byte stream filled in chunks by `refill`, which returns
// how many bytes it put into the span (0 at the end). Bits are taken from the most
// significant down; once the source has ended every byte reads FFh, so every further
// bit is 1.
class TreeBits {
 public:
  using Refill = std::function<size_t(std::span<uint8_t>)>;
  explicit TreeBits(Refill refill) : refill_(std::move(refill)) {}

  int bit() {
    if (unread_bits_ == 0) {
      current_ = next_byte();
      unread_bits_ = 8;
    }
    --unread_bits_;
    return (current_ >> unread_bits_) & 1;
  }
  // Bytes fetched from the source but not yet taken as the current byte.
  size_t buffered() const { return fill_ - next_; }

 private:
  uint8_t next_byte();

  Refill refill_;
  std::array<uint8_t, 512> chunk_{};
  size_t next_ = 0, fill_ = 0;
  bool ended_ = false;
  uint8_t current_ = 0;
  int unread_bits_ = 0;
};

// Internal nodes are numbered 256..510: at most 255 of them.
inline constexpr uint16_t kTreeNodes = 511;

struct TreeResult {
  size_t written = 0;    // bytes stored into out
  bool tree_ok = false;  // false: the tree needed more than 255 internal nodes
};

// Reads the pre-order tree, then decodes min(count, out.size()) bytes. A tree too large
// for the tables decodes nothing.
TreeResult tree_decode_core(TreeBits& in, uint32_t count, std::span<uint8_t> out);

}  // namespace tavik::codec
