// Packers that write exactly what the player's decoders read: every lz_unpack mode
// (header with its size word, inversion, flag-bit order, match layout, ring start, the
// scramble of mode 6), the bit stream of lz_unpack_stream, and the prefix-code tree
// stream of tree_decode. Matches are found greedily against the decoder's ring, by
// absolute ring position; a literals-only form and token-level writers serve hostile
// cases.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tavik::test {

// --- lz_unpack ------------------------------------------------------------------------

struct LzPackOptions {
  uint16_t ring_start = 0x0FEE;
  uint16_t data_start = 4;      // position of the first flag byte; the bytes before are the header
  int size_position = 0;        // where the 16-bit unpacked size goes; -1 for none
  std::vector<uint8_t> header;  // laid from position 0 (at most data_start bytes), zero-padded
  bool literals_only = false;
  std::optional<uint16_t> size_override;  // the size word as stored, if not the data's size
};

// The parameter set the games use with each mode: 1: ring 1, data 6, size at 0;
// 2, 5, 6: ring FEEh, data 4, size at 0; 3: ring FEEh, data 8, size at 4;
// 4: ring 1, data 8, size at 4; 7: ring FEEh, data 0, no size.
LzPackOptions lz_defaults(int mode);

// One token of an lz_unpack stream: a literal byte, or a match of 3..18 bytes from an
// absolute ring position.
struct LzToken {
  bool literal = true;
  uint8_t byte = 0;
  uint16_t position = 0;  // 12 bits
  uint8_t count = 3;

  static LzToken lit(uint8_t b) { return {true, b, 0, 0}; }
  static LzToken match(uint16_t position, uint8_t count) { return {false, 0, position, count}; }
};

// Greedy tokens for the data, as the decoder's ring sees them from ring_start. In modes
// that end when the input is used up (1 and 7) the last token is a literal, since the
// decoder stores only the first byte of a final match.
std::vector<LzToken> lz_tokenize(int mode, std::span<const uint8_t> data, uint16_t ring_start,
                                 bool literals_only = false);

// The tokens with the data's first `count` bytes (at least) as literals; later matches
// name absolute ring places, which hold the same bytes however the start was coded.
std::vector<LzToken> literal_start(const std::vector<LzToken>& tokens,
                                   std::span<const uint8_t> data, size_t count);

// The file image of the tokens in a mode: header, size word, flag bytes (LSB first,
// 1 = literal) in the mode's stored form, the layout's match bytes, the data inversion;
// for mode 6 the whole image scrambled last.
std::vector<uint8_t> lz_encode(int mode, std::span<const LzToken> tokens, const LzPackOptions& opt,
                               uint16_t size);

// lz_tokenize + lz_encode with the data's size (or the override).
std::vector<uint8_t> lz_pack(int mode, std::span<const uint8_t> data, const LzPackOptions& opt);
std::vector<uint8_t> lz_pack(int mode, std::span<const uint8_t> data);  // lz_defaults(mode)

// The inverse of the descrambler: subtracts the addends of kDescrambleKey in cycles of
// 13 bytes from bytes[0] on, over the whole span.
void scramble_in_place(std::span<uint8_t> bytes);
std::vector<uint8_t> scrambled(std::span<const uint8_t> bytes);

// --- lz_unpack_stream -------------------------------------------------------------------

// A token of the bit stream: flag 0 + 8-bit literal, or flag 1 + a 16-bit word holding
// count - 1 (4 bits) and the distance back (12 bits; 0 stands for 4096).
struct StreamToken {
  bool literal = true;
  uint8_t byte = 0;
  uint16_t distance = 0;  // as stored, 0..4095
  uint8_t count = 1;      // 1..16

  static StreamToken lit(uint8_t b) { return {true, b, 0, 0}; }
  static StreamToken match(uint16_t distance, uint8_t count) { return {false, 0, distance, count}; }
};

// The bits of the tokens after the header (for FMX data "FMX", so the stream starts at 3).
// The decoder always reads whole groups of eight tokens, so the count must be a multiple
// of 8 (std::invalid_argument otherwise).
std::vector<uint8_t> lz_stream_encode(std::span<const StreamToken> tokens,
                                      std::span<const uint8_t> header);
// Greedy tokens, with matches split until the token count is a multiple of eight. Data
// that cannot fill whole groups (fewer bytes than the next multiple of eight tokens)
// throws std::invalid_argument.
std::vector<StreamToken> lz_stream_tokenize(std::span<const uint8_t> data,
                                            bool literals_only = false);
std::vector<uint8_t> lz_pack_stream(std::span<const uint8_t> data, std::span<const uint8_t> header,
                                    bool literals_only = false);
// The header "FMX".
std::vector<uint8_t> lz_pack_stream(std::span<const uint8_t> data);

// --- bits, and the tree code ------------------------------------------------------------

// Bits written from the most significant bit of each byte down.
class BitWriter {
 public:
  BitWriter& bit(int b);
  BitWriter& bits(uint32_t value, int count);  // the top bit of the count first
  size_t bit_count() const { return bits_; }
  // The bytes, the last one filled up with `pad` bits.
  std::vector<uint8_t> bytes(int pad = 0) const;

 private:
  std::vector<uint8_t> v_;
  size_t bits_ = 0;
};

// A code tree for tree_decode: node 0..255 is a leaf of that byte; internal nodes are
// listed with their 0 and 1 children.
struct CodeTree {
  struct Node {
    bool leaf = true;
    uint8_t byte = 0;
    int zero = -1, one = -1;  // children, indexes into nodes
  };
  std::vector<Node> nodes;
  int root = -1;

  // Writes the pre-order serial form: 1, the 0 branch, the 1 branch; or 0 and 8 bits.
  void write(BitWriter& w) const;
  // Appends the code of one byte (which must have a leaf).
  void code(BitWriter& w, uint8_t byte) const;
};

// A Huffman tree for the data's byte counts (a single leaf when the data holds one byte
// value; the leaf 00h for empty data).
CodeTree huffman_tree(std::span<const uint8_t> data);
// The stream tree_decode reads: the tree, then the code of every byte, the last byte
// filled with `pad` bits.
std::vector<uint8_t> tree_pack(std::span<const uint8_t> data, int pad = 0);
std::vector<uint8_t> tree_pack(std::span<const uint8_t> data, const CodeTree& tree, int pad = 0);

}  // namespace tavik::test
