// Each codec on its own: the pure cores on host spans of exactly the room they are
// given, and the glue that the player runs through a machine (work blocks, the file
// reads, the copy into guest memory), checked against the core on the same bytes.
//
// Input: byte 0 picks the codec, then that codec's parameters (little-endian), then the
// data (the packed image, or the file the glue reads).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "fuzz/scenario.h"
#include "machine/kernel/machine.h"
#include "machine/kernel/program.h"
#include "machine/memory/byte_reader.h"
#include "player/codecs/codec_core.h"
#include "player/codecs/codecs.h"
#include "player/core/player_state.h"
#include "player/handlers/common_steps.h"
#include "player/handlers/lz_unpack.h"
#include "residents/standin.h"
#include "world/world.h"

namespace tavik::fuzz {
namespace {

using Input = ByteReader;

[[noreturn]] void fault(const char* what) {
  std::fprintf(stderr, "tavik codec fuzz: %s\n", what);
  std::abort();
}

// --- the cores --------------------------------------------------------------------------

void fuzz_lz_core(int mode, Input& in) {
  const uint16_t ring = in.u16(), start = in.u16(), size_at = in.u16(), room = in.u16();
  const std::vector<uint8_t> out =
      codec::lz_unpack_bytes(mode, in.rest(), ring, start, size_at, size_t{room} + 1);
  if (out.size() > size_t{room} + 1) fault("lz_unpack_bytes returned more than its room");
}

void fuzz_stream_core(Input& in) {
  const uint16_t start = in.u16(), room = in.u16();
  const std::vector<uint8_t> out =
      codec::lz_stream_unpack_bytes(in.rest(), start, size_t{room} + 1);
  if (out.size() > size_t{room} + 1) fault("lz_stream_unpack_bytes returned more than its room");
}

void fuzz_tree_core(Input& in) {
  const uint32_t count = in.u32();
  const uint16_t room = in.u16();
  const size_t chunk = size_t{in.u8()} + 1;  // the source hands out at most this much at once
  const std::span<const uint8_t> src = in.rest();
  size_t given = 0;
  codec::TreeBits bits([&](std::span<uint8_t> buf) {
    const size_t n = std::min({buf.size(), chunk, src.size() - given});
    std::copy_n(src.begin() + static_cast<std::ptrdiff_t>(given), n, buf.begin());
    given += n;
    return n;
  });
  std::vector<uint8_t> out(room);
  const codec::TreeResult r = codec::tree_decode_core(bits, count, out);
  if (r.written > std::min<size_t>(count, room)) fault("tree_decode_core wrote past its count");
}

void fuzz_descramble(Input& in) {
  const uint16_t length = in.u16();
  std::vector<uint8_t> bytes(in.rest().begin(), in.rest().end());
  codec::descramble(bytes, length);
}

// --- the glue, through a machine --------------------------------------------------------

enum class Glue { kLz, kStream, kTree, kMarker, kSplit, kDescramble };

struct GlueCase {
  Glue kind = Glue::kLz;
  int mode = 0;
  uint16_t ring = 0, start = 0, size_at = 0, dest_off = 0, n = 0;
  uint32_t offset = 0, length = 0, count = 0;
  std::vector<uint8_t> signature;
  std::span<const uint8_t> file;
};

const GlueCase* g_case = nullptr;
constexpr std::string_view kDataName = "c.bin";

// The file's bytes [offset, offset + length) as one read delivers them into a
// zero-filled block of `length` bytes.
std::vector<uint8_t> as_loaded(std::span<const uint8_t> file, uint32_t offset, uint16_t length) {
  std::vector<uint8_t> v(length, 0);
  if (offset < file.size()) {
    const size_t n = std::min<size_t>(length, file.size() - offset);
    std::copy_n(file.begin() + offset, n, v.begin());
  }
  return v;
}

// The destination's segment from dest_off on holds `expected`, then the zero fill.
void check_destination(const Memory& mem, FarPtr dest, const std::vector<uint8_t>& expected) {
  const std::vector<uint8_t> got = mem.read_vector(dest, 0x10000u - dest.off);
  if (expected.size() > got.size()) fault("the core stored more than the segment holds");
  if (!std::equal(expected.begin(), expected.end(), got.begin()))
    fault("the glue stored other bytes than the core decodes");
  if (!std::all_of(got.begin() + static_cast<std::ptrdiff_t>(expected.size()), got.end(),
                   [](uint8_t b) { return b == 0; }))
    fault("the glue stored past what the core decodes");
}

void glue_main(Program& program) {
  const GlueCase& c = *g_case;
  Player p(program);
  Dos& dos = p.machine().dos;
  const std::optional<uint16_t> handle = dos.open(kDataName);
  if (!handle) fault("the data file is missing");
  p.st.file_handle = *handle;
  p.st.data_offset = c.offset;
  p.st.data_length = c.length;
  p.st.selected_name.set(kDataName);
  const FarPtr block = far_alloc_or_die(p, 0x10000);
  const FarPtr dest(block.seg, c.dest_off);
  Memory& mem = p.machine().mem;
  const auto length16 = static_cast<uint16_t>(c.length);

  switch (c.kind) {
    case Glue::kLz: {
      lz_unpack(p, {c.mode, c.ring, c.start, c.size_at}, dest);
      const std::vector<uint8_t> expected =
          codec::lz_mode(c.mode) == nullptr
              ? std::vector<uint8_t>{}
              : codec::lz_unpack_bytes(c.mode, as_loaded(c.file, c.offset, length16), c.ring,
                                       c.start, c.size_at, 0x10000u - dest.off);
      check_destination(mem, dest, expected);
      break;
    }
    case Glue::kStream: {
      lz_unpack_stream(p, c.start, dest, kDataName);
      check_destination(mem, dest,
                        codec::lz_stream_unpack_bytes(as_loaded(c.file, c.offset, length16),
                                                      c.start, 0x10000u - dest.off));
      break;
    }
    case Glue::kTree: {
      const std::optional<uint16_t> tree = dos.open(kDataName);
      if (!tree) fault("the data file is missing");
      dos.seek(*tree, static_cast<int32_t>(c.offset & 0x7FFFFFFF), 0);
      const uint32_t from = c.offset & 0x7FFFFFFF;
      p.st.tree_file = *tree;
      p.st.aux_seg = dest.seg;
      p.st.aux_off = dest.off;
      tree_decode(p, c.count);

      const std::span<const uint8_t> src =
          from < c.file.size() ? c.file.subspan(from) : std::span<const uint8_t>{};
      size_t given = 0;
      codec::TreeBits bits([&](std::span<uint8_t> buf) {
        const size_t n = std::min(buf.size(), src.size() - given);
        std::copy_n(src.begin() + static_cast<std::ptrdiff_t>(given), n, buf.begin());
        given += n;
        return n;
      });
      std::vector<uint8_t> out(std::min<size_t>(c.count, 0x10000u - dest.off));
      const codec::TreeResult r = codec::tree_decode_core(bits, c.count, out);
      out.resize(r.written);
      check_destination(mem, dest, out);
      if (p.st.aux_off != static_cast<uint16_t>(dest.off + r.written))
        fault("tree_decode left aux_off elsewhere than after its output");
      const uint32_t used = static_cast<uint32_t>(given - bits.buffered());
      const std::optional<uint32_t> at = dos.seek(*tree, 0, 1);
      if (!at || *at != from + used) fault("tree_decode left tree_file elsewhere than its bits");
      break;
    }
    case Glue::kMarker: {
      const uint16_t count = count_marker(p);
      uint16_t expected = 0;
      if (c.length < 0x10000) {
        const std::vector<uint8_t> bytes = as_loaded(c.file, 0, length16);
        for (size_t at = 0; at + 4 <= bytes.size(); ++at)
          if (bytes[at] == 0x88 && bytes[at + 1] == 0xEA && bytes[at + 2] == 0x90 &&
              bytes[at + 3] == 0x46)
            ++expected;
      }
      if (count != expected) fault("count_marker miscounted");
      break;
    }
    case Glue::kDescramble: {
      // The data stands at the destination; the key runs over ceil(L / 13) * 13 bytes
      // of it, but never past the end of the segment.
      const size_t room = 0x10000u - dest.off;
      std::vector<uint8_t> expected(room, 0);
      std::copy_n(c.file.begin(), std::min(room, c.file.size()), expected.begin());
      mem.write_block(dest, std::span<const uint8_t>(expected));
      descramble_bytes(mem, length16, dest);
      const size_t changed = std::min<size_t>((size_t{length16} + 12) / 13 * 13, room);
      codec::descramble(std::span<uint8_t>(expected).first(changed), length16);
      if (mem.read_vector(dest, static_cast<uint32_t>(room)) != expected)
        fault("descramble_bytes changed other bytes than the key covers");
      break;
    }
    case Glue::kSplit: {
      split_by_signature(p, c.signature, c.n);  // exits when n is no song of the bank
      if (p.st.data_length == 0 || p.st.data_offset + uint64_t{p.st.data_length} > c.length)
        fault("split_by_signature gave a song outside the data");
      // The bank is scanned in its work block: one read of the low 16 bits of the length
      // into a zero-filled block, of which at most 65,535 bytes are looked at.
      std::vector<uint8_t> scanned = as_loaded(c.file, 0, length16);
      scanned.resize(std::min<size_t>(c.length, 0xFFFF), 0);
      if (p.st.data_offset + c.signature.size() > scanned.size() ||
          !std::equal(c.signature.begin(), c.signature.end(), scanned.begin() + p.st.data_offset))
        fault("split_by_signature gave a song that does not start with the signature");
      break;
    }
  }
  p.exit(0);
}

void fuzz_glue(Glue kind, Input& in) {
  GlueCase c;
  c.kind = kind;
  switch (kind) {
    case Glue::kLz:
      c.mode = in.u8() % 8;
      c.ring = in.u16(), c.start = in.u16(), c.size_at = in.u16();
      break;
    case Glue::kStream:
      c.start = in.u16();
      break;
    case Glue::kTree:
      c.count = in.u32();
      break;
    case Glue::kMarker:
    case Glue::kDescramble:
      break;
    case Glue::kSplit: {
      c.n = in.u16();
      const size_t sig = 3 + (in.u8() & 1);
      for (size_t i = 0; i < sig; ++i) c.signature.push_back(in.u8());
      break;
    }
  }
  c.dest_off = in.u16();
  c.offset = in.u32();
  c.length = in.u32();
  if (kind == Glue::kSplit || kind == Glue::kMarker) c.offset = 0;
  // Lengths far past any file make the glue allocate that much; a few times the data is
  // enough to reach every path.
  if (kind == Glue::kSplit) c.length %= 0x30000;
  c.file = in.rest();
  g_case = &c;

  Sandbox& box = Sandbox::get();
  box.write({std::string(kDataName), std::vector<uint8_t>(c.file.begin(), c.file.end())});
  Machine m(world_routine_kinds());
  m.dos.set_host_files(box.files());
  std::string console;
  const std::string previous = std::filesystem::current_path().string();
  std::filesystem::current_path(box.dir());
  box.begin();
  const int code = run_program(m, "TAVIK", {"TAVIK"}, glue_main, &console);
  box.end();
  std::filesystem::current_path(previous);
  box.clear();
  g_case = nullptr;
  // 5: a split song number outside the bank; 9: a split of more data than the arena holds.
  if (code != 0 && code != 5 && code != 9) fault("the glue ended with an unexpected code");
}

}  // namespace
}  // namespace tavik::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tavik::fuzz;
  Input in{{data, size}};
  const uint8_t which = in.u8() % 16;
  if (which < 7) {
    fuzz_lz_core(which + 1, in);
  } else if (which == 7) {
    fuzz_stream_core(in);
  } else if (which == 8) {
    fuzz_tree_core(in);
  } else if (which == 9) {
    fuzz_descramble(in);
  } else {
    constexpr Glue kGlue[] = {Glue::kLz,     Glue::kStream, Glue::kTree,
                              Glue::kMarker, Glue::kSplit,  Glue::kDescramble};
    fuzz_glue(kGlue[std::min<size_t>(which - 10u, std::size(kGlue) - 1)], in);
  }
  return 0;
}
