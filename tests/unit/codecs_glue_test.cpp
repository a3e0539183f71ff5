// The decoders as the player runs them in the machine: loading through the common
// steps, the buffer service's clear and size check, the output stored in guest memory
// up to the end of its segment, and the tree decoder's reads of tree_file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine/kernel/machine.h"
#include "player/bufclient/buffer_client.h"
#include "player/codecs/codecs.h"
#include "player/handlers/common_steps.h"
#include "player/handlers/lz_unpack.h"
#include "tests/builders/bytes.h"
#include "tests/builders/lz_pack.h"
#include "tests/builders/music_data.h"
#include "tests/support/expect.h"
#include "tests/support/world.h"
#include "tests/unit/steps_player_run.h"

namespace tavik::test {
namespace {

using Bytes = std::vector<uint8_t>;

// Opens the file as the front end does and selects `length` bytes from `offset`.
void open_song(Player& p, const std::string& name, uint32_t offset, uint32_t length) {
  auto h = p.machine().dos.open(name);
  ASSERT_TRUE(h.has_value()) << name;
  p.st.file_handle = *h;
  p.st.file_name = FileName::users_argument(name);
  p.st.selected_name.set(name);
  p.st.data_offset = offset;
  p.st.data_length = length;
}

size_t free_blocks(const Machine& m) {
  size_t n = 0;
  for (const McbInfo& b : m.dos.arena()) n += b.owner == 0 ? b.paragraphs : 0;
  return n;
}

std::vector<uint16_t> service_calls(const Machine& m) {
  std::vector<uint16_t> v;
  for (const CallRecord& c : m.call_log)
    if (c.int_no == 0x78) v.push_back(c.in.ax);
  return v;
}

TEST(CodecsGlue, LzUnpackLoadsDecodesAndReleasesItsBlocks) {
  World w;
  const Bytes song = music_like(5000, 8);
  const Bytes img = lz_pack(3, song);
  w.write_file("song.bin", concat({Bytes(7, 0xAA), img, Bytes(9, 0xBB)}));
  const RunResult r = run_player(w, [&](Player& p) {
    open_song(p, "song.bin", 7, static_cast<uint32_t>(img.size()));
    FarPtr dst = far_alloc_or_die(p, 0x10000);
    size_t before = free_blocks(p.machine());
    lz_unpack(p, {3, 0x0FEE, 8, 4}, dst);
    EXPECT_EQ(free_blocks(p.machine()), before);
    EXPECT_EQ(p.st.file_handle, -1);  // transfer_to_driver closed it
    EXPECT_EQ(p.machine().mem.read_vector(dst, 5000), song);
    EXPECT_EQ(p.machine().mem.read8(dst + 5000), 0);
  });
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, transfer_line("song.bin", img.size()));
}

TEST(CodecsGlue, Mode1ReadsWithTheFileLeftOpenAndPrintsNothing) {
  World w;
  const Bytes index = music_like(3000, 2);
  const Bytes img = lz_pack(1, index);
  w.write_file("disk.cat", concat({Bytes(3, 0), img}));
  const RunResult r = run_player(w, [&](Player& p) {
    open_song(p, "disk.cat", 3, static_cast<uint32_t>(img.size()));
    FarPtr dst = far_alloc_or_die(p, 16 * 1024);
    lz_unpack(p, {1, 1, 6, 0}, dst);
    EXPECT_GE(p.st.file_handle, 0);
    EXPECT_EQ(p.machine().mem.read_vector(dst, 3000), index);
  });
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "");
}

// Into the taviksp buffer: cleared first (it held CCh), then the size check when the
// destination is the buffer's start; the size check refuses before anything is written.
TEST(CodecsGlue, BufferServiceClearAndSizeCheck) {
  const Bytes song = music_like(500, 4);
  const Bytes img = lz_pack(2, song);
  struct Case {
    const char* what;
    uint16_t offset;
    uint16_t size;
    int code;
    std::vector<uint16_t> calls;  // INT 78h AX after the transfer's own address call
  };
  const Case cases[] = {
      {"at the start", 0, 500, 0, {0x0100, 0x0300, 0x0100, 0x0200}},
      {"inside the buffer: no size check", 16, 500, 0, {0x0100, 0x0300, 0x0100}},
      {"larger than the buffer", 0, 2000, 4, {0x0100, 0x0300, 0x0100, 0x0200}},
  };
  for (const Case& c : cases) {
    World w{taviksp_buffer("1000")};  // 992 bytes
    const uint16_t seg = buffer_segment(w);
    w.machine.mem.fill_untracked(FarPtr(seg, 0), 992, 0xCC);
    Bytes file = img;
    file[0] = static_cast<uint8_t>(c.size & 0xFF);
    file[1] = static_cast<uint8_t>(c.size >> 8);
    w.write_file("a.m", file);
    const RunResult r = run_player(w, [&](Player& p) {
      open_song(p, "a.m", 0, static_cast<uint32_t>(file.size()));
      lz_unpack(p, {2, 0x0FEE, 4, 0}, FarPtr(seg, c.offset));
    });
    EXPECT_EQ(r.code, c.code) << c.what;
    std::vector<uint16_t> calls = service_calls(w.machine);
    ASSERT_FALSE(calls.empty()) << c.what;
    calls.erase(calls.begin());  // transfer_to_driver's own address call
    EXPECT_EQ(calls, c.calls) << c.what;
    Bytes buffer = w.machine.mem.read_vector(FarPtr(seg, 0), 992);
    Bytes expected(992, 0);
    if (c.code == 0) std::copy(song.begin(), song.end(), expected.begin() + c.offset);
    EXPECT_EQ(buffer, expected) << c.what;
    std::string out = transfer_line("a.m", file.size());
    if (c.code == 4) out += too_small_line(2000);
    EXPECT_EQ(r.out, out) << c.what;
  }
}

// Output stops at the end of the destination's segment rather than wrapping to its
// start or running into the next segment.
TEST(CodecsGlue, OutputStopsAtTheEndOfTheSegment) {
  World w;
  const Bytes song = music_like(100, 6);
  const Bytes img = lz_pack(3, song);
  const Bytes stream_song = music_like(104, 6);
  const Bytes stream = lz_pack_stream(stream_song);
  w.write_file("a.bin", img);
  w.write_file("b.fmx", stream);
  const RunResult r = run_player(w, [&](Player& p) {
    Memory& mem = p.machine().mem;
    FarPtr block = far_alloc_or_die(p, 0x10000 + 64);
    const FarPtr next(static_cast<uint16_t>(block.seg + 0x1000), 0);
    const FarPtr dst(block.seg, 0xFFF0);
    open_song(p, "a.bin", 0, static_cast<uint32_t>(img.size()));
    lz_unpack(p, {3, 0x0FEE, 8, 4}, dst);
    EXPECT_EQ(mem.read_vector(dst, 16), Bytes(song.begin(), song.begin() + 16));
    EXPECT_EQ(mem.read_vector(block, 64), Bytes(64, 0));
    EXPECT_EQ(mem.read_vector(next, 64), Bytes(64, 0));

    mem.fill_untracked(dst, 16, 0);
    open_song(p, "b.fmx", 0, static_cast<uint32_t>(stream.size()));
    lz_unpack_stream(p, 3, dst, "b.fmx");
    EXPECT_EQ(mem.read_vector(dst, 16), Bytes(stream_song.begin(), stream_song.begin() + 16));
    EXPECT_EQ(mem.read_vector(block, 64), Bytes(64, 0));
    EXPECT_EQ(mem.read_vector(next, 64), Bytes(64, 0));
  });
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out,
            transfer_line("a.bin", img.size()) + "\n" + transfer_line("b.fmx", stream.size()));
}

TEST(CodecsGlue, StreamPrintsAnEmptyLineAndUsesTheGivenName) {
  World w;
  const Bytes song = music_like(4000, 12);
  const Bytes img = lz_pack_stream(song);
  w.write_file("s.fmx", img);
  const RunResult r = run_player(w, [&](Player& p) {
    open_song(p, "s.fmx", 0, static_cast<uint32_t>(img.size()));
    FarPtr dst = far_alloc_or_die(p, 0x10000);
    lz_unpack_stream(p, 3, dst, "TITLE.FMX");
    EXPECT_EQ(p.machine().mem.read_vector(dst, 4000), song);
    EXPECT_EQ(p.st.file_handle, -1);
  });
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "\n" + transfer_line("TITLE.FMX", img.size()));
}

TEST(CodecsGlue, DescrambleInGuestMemoryStaysInItsSegment) {
  World w;
  const RunResult r = run_player(w, [&](Player& p) {
    Memory& mem = p.machine().mem;
    FarPtr block = far_alloc_or_die(p, 0x10000 + 64);
    descramble_bytes(mem, 14, block);
    Bytes expected(40, 0);
    for (size_t i = 0; i < 26; ++i) expected[i] = kDescrambleKey[i % 13];
    EXPECT_EQ(mem.read_vector(block, 40), expected);
    // Ten bytes before the segment's end: the cycle's other three are not wrapped round.
    mem.fill_untracked(block, 64, 0);
    descramble_bytes(mem, 5, FarPtr(block.seg, 0xFFF6));
    EXPECT_EQ(mem.read_vector(FarPtr(block.seg, 0xFFF6), 10),
              Bytes(kDescrambleKey.begin(), kDescrambleKey.begin() + 10));
    EXPECT_EQ(mem.read_vector(block, 16), Bytes(16, 0));
    EXPECT_EQ(mem.read_vector(FarPtr(static_cast<uint16_t>(block.seg + 0x1000), 0), 16),
              Bytes(16, 0));
  });
  EXPECT_EQ(r.code, 0);
}

// The tree decoder reads tree_file from where the caller left it (byte 5), writes at
// aux_seg:aux_off, and leaves both just past what it used.
TEST(CodecsGlue, TreeDecodeReadsTreeFileAndAdvancesTheOutput) {
  World w;
  const Bytes song = music_like(20000, 31);
  const Bytes code = tree_pack(song);
  const Bytes file = ByteWriter().u8(0x02).u32(20000).bytes(code).bytes({0x5A, 0x5A}).take();
  w.write_file("a.hfm", file);
  const RunResult r = run_player(w, [&](Player& p) {
    Machine& m = p.machine();
    auto h = m.dos.open("a.hfm");
    ASSERT_TRUE(h.has_value());
    p.st.tree_file = *h;
    m.dos.seek(*h, 5, 0);
    FarPtr dst = far_alloc_or_die(p, 0x10000);
    p.st.aux_seg = dst.seg;
    p.st.aux_off = 0x0010;
    tree_decode(p, 20000);
    EXPECT_EQ(m.mem.read_vector(dst + 0x10, 20000), song);
    EXPECT_EQ(m.mem.read8(dst + (0x10 + 20000)), 0);
    EXPECT_EQ(p.st.aux_off, 0x10 + 20000);
    EXPECT_EQ(m.dos.seek(*h, 0, 1), std::optional<uint32_t>(5 + code.size()));

    // Near the segment's end the output stops there; aux_off wraps to 0 as a 16-bit word.
    m.dos.seek(*h, 5, 0);
    p.st.aux_off = 0xFFF0;
    tree_decode(p, 20000);
    EXPECT_EQ(m.mem.read_vector(FarPtr(dst.seg, 0xFFF0), 16),
              Bytes(song.begin(), song.begin() + 16));
    EXPECT_EQ(m.mem.read_vector(dst, 16), Bytes(16, 0));
    EXPECT_EQ(p.st.aux_off, 0);
  });
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "");
}

}  // namespace
}  // namespace tavik::test
