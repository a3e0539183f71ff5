/*
 * Turns data into packed streams for decoder tests, in three families: ring formats chosen by mode
 * number, a bit stream with relative distances, and a prefix-code tree stream. The two match-based
 * families work in two stages, a tokenizer that searches with Matcher and an encoder that lays the
 * tokens out as bytes, so a caller can change or hand-write tokens between them. The tokenizer and
 * encoder of a ring format must get the same mode, and the ring start used for tokenizing must be
 * the decoder's, because matches name absolute ring positions. The bit stream and the tree code
 * both write through BitWriter.
 */
#include "tests/builders/lz_pack.h"

#include <algorithm>
#include <array>
#include <functional>
#include <queue>
#include <stdexcept>
#include <string>
#include <tuple>

#include "player/codecs/codecs.h"

namespace tavik::test {

namespace {

// Must stay a power of two: ring positions wrap by masking with kRing - 1, and the 12-bit position
// and distance fields cover exactly this range.
constexpr uint32_t kRing = 4096;

// The packer's own statement of each mode's stored form, independent of the decoder's.
enum class Flags { kPlain, kComplementReversed, kComplemented };
struct ModeForm {
  bool layout_b;
  Flags flags;
  bool complement;  // data bytes from data_start stored complemented
  bool scramble;    // the whole image scrambled after everything else
  bool has_size;
  bool ends_on_input;
};

// Both lz_tokenize and lz_encode come through here, so an unknown mode throws before any token or
// byte is made.
ModeForm form_of(int mode) {
  switch (mode) {
    case 1:
      return {false, Flags::kPlain, false, false, true, true};
    case 2:
      return {false, Flags::kComplementReversed, true, false, true, false};
    case 3:
      return {true, Flags::kPlain, false, false, true, false};
    case 4:
      return {false, Flags::kPlain, false, false, true, false};
    case 5:
      return {true, Flags::kComplementReversed, true, false, true, false};
    case 6:
      return {false, Flags::kComplementReversed, true, true, true, false};
    case 7:
      return {true, Flags::kComplemented, false, false, false, true};
    default:
      break;
  }
  throw std::invalid_argument("lz_unpack has no mode " + std::to_string(mode));
}

// Mirrors the bit order, bit 0 to bit 7 and so on: 03h becomes C0h.
uint8_t reversed(uint8_t v) {
  uint8_t r = 0;
  for (int b = 0; b < 8; ++b)
    if (v & (1u << b)) r = static_cast<uint8_t>(r | (0x80u >> b));
  return r;
}

// Greedy longest-match search over the data preceded by 4096 zero bytes, which stand for
// the ring's initial contents: a source d bytes back (1..4096) is ring position r - d.
class Matcher {
 public:
  // The whole data is in the history from the start, but a position can only be found as a source
  // once insert has been called for it. Callers must therefore search at a position before
  // inserting it, or it would match itself at distance 0.
  explicit Matcher(std::span<const uint8_t> data) {
    hist_.reserve(kRing + data.size());
    hist_.resize(kRing, 0);
    for (uint8_t b : data) hist_.push_back(b);
    prev_.assign(hist_.size(), -1);
    head_.assign(1u << 16, -1);
    // The last zeros of the fresh ring are enough to find runs of zeros at the start.
    for (size_t i = kRing - 18; i < kRing; ++i) insert(i);
  }

  static constexpr size_t kBase = kRing;

  // Puts position i at the front of its hash chain; prev_ links to the next older position and -1
  // ends the chain. The hash reads three bytes, so the last two positions of the history are left
  // out.
  void insert(size_t i) {
    if (i + 2 >= hist_.size()) return;
    uint32_t h = hash(i);
    prev_[i] = head_[h];
    head_[h] = static_cast<int32_t>(i);
  }

  // The longest match at position pos (index into the history) of at most max_len
  // bytes; returns {length, distance back}.
  std::pair<size_t, size_t> find(size_t pos, size_t max_len) const {
    size_t best = 0, best_dist = 0;
    // With fewer than three bytes left there is nothing to hash, so the tokenizers write such a
    // tail as literals.
    if (pos + 2 >= hist_.size() || max_len == 0) return {0, 0};
    int depth = 0;
    // The chain runs from the newest position to the oldest, so distances only grow and the first
    // one beyond the ring ends the search. The limit of 96 steps bounds the time on repetitive
    // data, at the price of sometimes missing a longer, older match.
    for (int32_t j = head_[hash(pos)]; j >= 0 && depth < 96; j = prev_[j], ++depth) {
      size_t dist = pos - static_cast<size_t>(j);
      if (dist > kRing) break;
      // Bytes are compared from the first one on, so a hash collision gives a short length and not
      // a false match. The source may run into pos itself: at distance 1 a run of one value
      // matches to its full length, since the decoder writes each byte before it has to read it.
      size_t len = 0;
      while (len < max_len && pos + len < hist_.size() && hist_[j + len] == hist_[pos + len]) ++len;
      // Strictly longer only, so of equally long matches the nearest is kept.
      if (len > best) {
        best = len;
        best_dist = dist;
        if (len == max_len) break;
      }
    }
    return {best, best_dist};
  }

 private:
  // Mixes three bytes into 32 bits with wrapping multiplication and keeps the top 16, which index
  // the 65536 entries of head_.
  uint32_t hash(size_t i) const {
    uint32_t v = (uint32_t{hist_[i]} << 16) | (uint32_t{hist_[i + 1]} << 8) | hist_[i + 2];
    return (v * 2654435761u) >> 16;
  }
  std::vector<uint8_t> hist_;
  std::vector<int32_t> prev_, head_;
};

}  // namespace

// Does not reject unknown modes: they get the default set, and the exception comes from form_of
// once packing starts.
LzPackOptions lz_defaults(int mode) {
  LzPackOptions o;
  switch (mode) {
    case 1:
      o.ring_start = 1, o.data_start = 6, o.size_position = 0;
      break;
    case 3:
      o.ring_start = 0x0FEE, o.data_start = 8, o.size_position = 4;
      break;
    case 4:
      o.ring_start = 1, o.data_start = 8, o.size_position = 4;
      break;
    case 7:
      o.ring_start = 0x0FEE, o.data_start = 0, o.size_position = -1;
      break;
    default:
      o.ring_start = 0x0FEE, o.data_start = 4, o.size_position = 0;
      break;
  }
  return o;
}

std::vector<LzToken> lz_tokenize(int mode, std::span<const uint8_t> data, uint16_t ring_start,
                                 bool literals_only) {
  const ModeForm f = form_of(mode);
  Matcher m(data);
  std::vector<LzToken> tokens;
  size_t n = data.size(), i = 0;
  while (i < n) {
    size_t pos = Matcher::kBase + i;
    // Where decoding ends with the input, the last byte is held back from matches. Ten bytes of
    // 41h give a literal, a match of 8 and a literal in mode 1, but a literal and a match of 9 in
    // mode 4.
    size_t limit = n - i - (f.ends_on_input ? 1 : 0);
    auto [len, dist] =
        literals_only ? std::pair<size_t, size_t>{0, 0} : m.find(pos, std::min<size_t>(limit, 18));
    // The stored length is count - 3 in four bits, so shorter finds become literals and 18 is the
    // longest match.
    if (len >= 3) {
      // r is the ring place where data byte i lands, and the source lies dist places before it,
      // wrapping. With ring_start FEEh, i = 20 and dist = 5, r is 002h and the source FFDh.
      uint32_t r = (ring_start + i) & (kRing - 1);
      auto source = static_cast<uint16_t>((r - dist) & (kRing - 1));
      tokens.push_back(LzToken::match(source, static_cast<uint8_t>(len)));
      // Positions inside the match are inserted too, so that later matches can start in the middle
      // of it.
      for (size_t k = 0; k < len; ++k) m.insert(pos + k);
      i += len;
    } else {
      tokens.push_back(LzToken::lit(data[i]));
      m.insert(pos);
      ++i;
    }
  }
  return tokens;
}

std::vector<uint8_t> lz_encode(int mode, std::span<const LzToken> tokens, const LzPackOptions& opt,
                               uint16_t size) {
  const ModeForm f = form_of(mode);
  if (opt.header.size() > opt.data_start)
    throw std::invalid_argument("the header is longer than data_start");
  std::vector<uint8_t> img(opt.header);
  // The image is now exactly data_start bytes long, which makes the check below keep the size word
  // clear of the first flag byte.
  img.resize(opt.data_start, 0);
  if (f.has_size && opt.size_position >= 0) {
    auto at = static_cast<size_t>(opt.size_position);
    if (at + 2 > img.size()) throw std::invalid_argument("the size word lies past data_start");
    img[at] = static_cast<uint8_t>(size & 0xFF);
    img[at + 1] = static_cast<uint8_t>(size >> 8);
  }
  // The last group may hold fewer than eight tokens; its unused flag bits stay 0 before the mode's
  // transform. No tokens means no flag byte at all.
  for (size_t g = 0; g < tokens.size(); g += 8) {
    // The flag byte goes before its tokens but is known only after them, so its place is reserved.
    // An index is kept because push_back may move the storage.
    size_t flag_at = img.size();
    img.push_back(0);
    uint8_t flag = 0;
    for (size_t k = 0; k < 8 && g + k < tokens.size(); ++k) {
      const LzToken& t = tokens[g + k];
      if (t.literal) {
        flag = static_cast<uint8_t>(flag | (1u << k));
        img.push_back(t.byte);
        continue;
      }
      if (t.count < 3 || t.count > 18) throw std::invalid_argument("a match holds 3 to 18 bytes");
      uint16_t s = t.position & (kRing - 1);
      auto n = static_cast<uint8_t>(t.count - 3);
      // Both layouts split the 12-bit position around the length. Position 123h with count 7 (n =
      // 4) is stored as 23h 14h in layout b and as 34h 12h otherwise.
      if (f.layout_b) {
        img.push_back(static_cast<uint8_t>(s & 0xFF));
        img.push_back(static_cast<uint8_t>(((s >> 4) & 0xF0) | n));
      } else {
        img.push_back(static_cast<uint8_t>(((s & 0x0F) << 4) | n));
        img.push_back(static_cast<uint8_t>(s >> 4));
      }
    }
    switch (f.flags) {
      case Flags::kPlain:
        img[flag_at] = flag;
        break;
      // Complemented with the data below, so stored as the complement of the reversal.
      case Flags::kComplementReversed:
        img[flag_at] = reversed(flag);
        break;
      // The data bytes stay plain in this form, so the flag is complemented here: 01h is stored as
      // FEh.
      case Flags::kComplemented:
        img[flag_at] = static_cast<uint8_t>(~flag);
        break;
    }
  }
  // Starts at data_start, so the header and the size word stay plain.
  if (f.complement)
    for (size_t i = opt.data_start; i < img.size(); ++i) img[i] = static_cast<uint8_t>(~img[i]);
  // Must come last, since it covers the header, the size word and the already complemented data.
  if (f.scramble) scramble_in_place(img);
  return img;
}

std::vector<uint8_t> lz_pack(int mode, std::span<const uint8_t> data, const LzPackOptions& opt) {
  // The ring start goes into the tokens here; lz_encode does not look at it again.
  auto tokens = lz_tokenize(mode, data, opt.ring_start, opt.literals_only);
  uint16_t size = opt.size_override ? *opt.size_override : static_cast<uint16_t>(data.size());
  return lz_encode(mode, tokens, opt, size);
}

std::vector<uint8_t> lz_pack(int mode, std::span<const uint8_t> data) {
  return lz_pack(mode, data, lz_defaults(mode));
}

// The subtraction wraps modulo 256. The key cycle starts with the span, so scrambling an image in
// pieces gives a different result unless each piece starts at a multiple of the key length.
void scramble_in_place(std::span<uint8_t> bytes) {
  for (size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<uint8_t>(bytes[i] - kDescrambleKey[i % kDescrambleKey.size()]);
}

std::vector<uint8_t> scrambled(std::span<const uint8_t> bytes) {
  std::vector<uint8_t> v(bytes.begin(), bytes.end());
  scramble_in_place(v);
  return v;
}

// --- the bit stream ---------------------------------------------------------------------

BitWriter& BitWriter::bit(int b) {
  // A new zero byte is added only when the previous one is full, so v_.back() is the byte being
  // filled.
  if (bits_ % 8 == 0) v_.push_back(0);
  if (b) v_.back() = static_cast<uint8_t>(v_.back() | (0x80u >> (bits_ % 8)));
  ++bits_;
  return *this;
}

// Count must be 0 to 32, the width of value. Bits above count are ignored: bits(5, 4) writes 0101.
BitWriter& BitWriter::bits(uint32_t value, int count) {
  for (int i = count - 1; i >= 0; --i) bit((value >> i) & 1u);
  return *this;
}

std::vector<uint8_t> BitWriter::bytes(int pad) const {
  std::vector<uint8_t> out = v_;
  // After 3 bits in the last byte the mask is 1Fh, which sets the five free bits. The remainder
  // test also keeps an empty writer away from back(), and a full last byte from being overwritten
  // with ones.
  if (pad && bits_ % 8 != 0) out.back() = static_cast<uint8_t>(out.back() | (0xFFu >> (bits_ % 8)));
  return out;
}

std::vector<uint8_t> lz_stream_encode(std::span<const StreamToken> tokens,
                                      std::span<const uint8_t> header) {
  if (tokens.size() % 8 != 0)
    throw std::invalid_argument("the bit stream holds whole groups of eight tokens");
  BitWriter w;
  for (const StreamToken& t : tokens) {
    if (t.literal) {
      w.bit(0).bits(t.byte, 8);
      continue;
    }
    if (t.count < 1 || t.count > 16) throw std::invalid_argument("a match holds 1 to 16 bytes");
    // The word is count - 1 above the distance: 3 bytes from 010h back give 2010h.
    w.bit(1).bits((uint32_t{t.count - 1u} << 12) | (t.distance & 0x0FFFu), 16);
  }
  std::vector<uint8_t> out(header.begin(), header.end());
  auto body = w.bytes();
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

std::vector<StreamToken> lz_stream_tokenize(std::span<const uint8_t> data, bool literals_only) {
  Matcher m(data);
  std::vector<StreamToken> tokens;
  size_t n = data.size(), i = 0;
  while (i < n) {
    size_t pos = Matcher::kBase + i;
    auto [len, dist] =
        literals_only ? std::pair<size_t, size_t>{0, 0} : m.find(pos, std::min<size_t>(n - i, 16));
    // A two-byte match takes 17 bits against 18 for two literals, so it already pays here. Masking
    // turns a distance of 4096 into the stored 0.
    if (len >= 2) {
      tokens.push_back(
          StreamToken::match(static_cast<uint16_t>(dist & (kRing - 1)), static_cast<uint8_t>(len)));
      for (size_t k = 0; k < len; ++k) m.insert(pos + k);
      i += len;
    } else {
      tokens.push_back(StreamToken::lit(data[i]));
      m.insert(pos);
      ++i;
    }
  }
  // Whole groups: split matches (the second part copies from the same distance) until
  // the count is a multiple of eight.
  size_t at = tokens.size();
  // Each round takes one byte off the last match that still has two or more and puts it in a match
  // of its own right behind. Six tokens ending in a match of 5 become 4+1, then 3+1+1, which makes
  // eight. Empty data has zero tokens and passes unchanged.
  while (tokens.size() % 8 != 0) {
    while (at > 0 && (tokens[at - 1].literal || tokens[at - 1].count < 2)) --at;
    if (at == 0) throw std::invalid_argument("the data cannot fill whole groups of eight tokens");
    StreamToken& t = tokens[at - 1];
    t.count = static_cast<uint8_t>(t.count - 1);
    // Built before the insert, which may move the storage and leave t dangling.
    StreamToken tail = StreamToken::match(t.distance, 1);
    tokens.insert(tokens.begin() + static_cast<std::ptrdiff_t>(at), tail);
  }
  return tokens;
}

std::vector<uint8_t> lz_pack_stream(std::span<const uint8_t> data, std::span<const uint8_t> header,
                                    bool literals_only) {
  auto tokens = lz_stream_tokenize(data, literals_only);
  return lz_stream_encode(tokens, header);
}

std::vector<uint8_t> lz_pack_stream(std::span<const uint8_t> data) {
  // A character array without a closing NUL, so the span is three bytes long; a string literal
  // would add a fourth.
  static constexpr uint8_t kFmx[] = {'F', 'M', 'X'};
  return lz_pack_stream(data, kFmx);
}

// --- the tree code ----------------------------------------------------------------------

void CodeTree::write(BitWriter& w) const {
  // Held in a std::function so that the lambda can call itself. An unset root or child of -1 turns
  // into a huge index, and at() throws std::out_of_range.
  std::function<void(int)> node = [&](int i) {
    const Node& n = nodes.at(static_cast<size_t>(i));
    if (n.leaf) {
      w.bit(0).bits(n.byte, 8);
      return;
    }
    w.bit(1);
    node(n.zero);
    node(n.one);
  };
  node(root);
}

namespace {

using Codes = std::vector<std::vector<bool>>;  // by byte value; empty: no leaf

// Walks the tree from the root with the current path in hand, 0 for the zero branch and 1 for the
// one branch. If several leaves hold the same byte, the first in pre-order gives the code.
Codes codes_of(const CodeTree& t) {
  Codes codes(256);
  std::vector<bool> path;
  std::function<void(int)> walk = [&](int i) {
    const CodeTree::Node& n = t.nodes.at(static_cast<size_t>(i));
    if (n.leaf) {
      if (codes[n.byte].empty()) codes[n.byte] = path.empty() ? std::vector<bool>{} : path;
      return;
    }
    path.push_back(false);
    walk(n.zero);
    // The last step is switched from 0 to 1 and then dropped, so the path is back as it was when
    // the call returns.
    path.back() = true;
    walk(n.one);
    path.pop_back();
  };
  walk(t.root);
  return codes;
}

// Needed because an empty code is ambiguous: it means either no leaf or a tree whose root is the
// leaf.
bool has_leaf(const CodeTree& t, uint8_t byte) {
  for (const auto& n : t.nodes)
    if (n.leaf && n.byte == byte) return true;
  return false;
}

}  // namespace

void CodeTree::code(BitWriter& w, uint8_t byte) const {
  if (!has_leaf(*this, byte)) throw std::invalid_argument("the tree has no leaf for the byte");
  const Codes codes = codes_of(*this);  // kept alive for the loop
  for (bool b : codes[byte]) w.bit(b ? 1 : 0);
}

CodeTree huffman_tree(std::span<const uint8_t> data) {
  std::array<uint64_t, 256> count{};
  for (uint8_t b : data) ++count[b];
  CodeTree t;
  // (weight, creation order, node): the order makes ties deterministic.
  using Item = std::tuple<uint64_t, size_t, int>;
  // std::greater puts the lightest item on top.
  std::priority_queue<Item, std::vector<Item>, std::greater<>> q;
  for (int v = 0; v < 256; ++v) {
    if (count[v] == 0) continue;
    t.nodes.push_back({true, static_cast<uint8_t>(v), -1, -1});
    // The order is the node count after the push, so it is unique and comparison never gets as far
    // as the node index. On equal weights smaller byte values come first, and leaves come before
    // joined nodes.
    q.emplace(count[v], t.nodes.size(), static_cast<int>(t.nodes.size() - 1));
  }
  if (q.empty()) {
    t.nodes.push_back({true, 0, -1, -1});
    t.root = 0;
    return t;
  }
  // Joins the two lightest nodes, the lighter one on the 0 branch. Counts A 5, B 2, C 1 join C and
  // B first (3), then that node and A (8), giving C = 00, B = 01, A = 1. With one item left at the
  // start, the leaf itself becomes the root.
  while (q.size() > 1) {
    auto [w0, o0, a] = q.top();
    q.pop();
    auto [w1, o1, b] = q.top();
    q.pop();
    t.nodes.push_back({false, 0, a, b});
    q.emplace(w0 + w1, t.nodes.size(), static_cast<int>(t.nodes.size() - 1));
  }
  t.root = std::get<2>(q.top());
  return t;
}

// No length is written, so the reader must learn the number of bytes elsewhere. The leaf check
// comes before the one-leaf shortcut, so a foreign byte throws even when no code bits would be
// written.
std::vector<uint8_t> tree_pack(std::span<const uint8_t> data, const CodeTree& tree, int pad) {
  BitWriter w;
  tree.write(w);
  Codes codes = codes_of(tree);
  std::array<bool, 256> leaf{};
  for (const auto& n : tree.nodes)
    if (n.leaf) leaf[n.byte] = true;
  bool single = tree.nodes.at(static_cast<size_t>(tree.root)).leaf;
  for (uint8_t b : data) {
    if (!leaf[b]) throw std::invalid_argument("the tree has no leaf for a data byte");
    if (single) continue;  // a one-leaf tree reads no bits after itself
    for (bool bit : codes[b]) w.bit(bit ? 1 : 0);
  }
  return w.bytes(pad);
}

std::vector<uint8_t> tree_pack(std::span<const uint8_t> data, int pad) {
  return tree_pack(data, huffman_tree(data), pad);
}

// Data must be what the tokens unpack to, as it is indexed without a check. Whole tokens are
// replaced: with count 5, two literals and a match of 6 become eight literals, and the tokens
// after them are kept as they are.
std::vector<LzToken> literal_start(const std::vector<LzToken>& tokens,
                                   std::span<const uint8_t> data, size_t count) {
  std::vector<LzToken> out;
  size_t pos = 0, i = 0;
  for (; i < tokens.size() && pos < count; ++i) {
    const size_t n = tokens[i].literal ? 1 : tokens[i].count;
    for (size_t j = 0; j < n; ++j) out.push_back(LzToken::lit(data[pos + j]));
    pos += n;
  }
  out.insert(out.end(), tokens.begin() + static_cast<ptrdiff_t>(i), tokens.end());
  return out;
}

}  // namespace tavik::test
