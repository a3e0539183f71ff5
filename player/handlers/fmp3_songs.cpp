// FMP3 and FMP2 songs (rows 16 to 20): packed, tree-coded and plain, all delivered into
// the taviksp buffer and started through INT D2h.
#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "common/catalogue.h"
#include "common/gateway.h"
#include "machine/kernel/machine.h"
#include "player/bufclient/buffer_client.h"
#include "player/codecs/codecs.h"
#include "player/core/driver_announce.h"
#include "player/core/messages.h"
#include "player/handlers/common_steps.h"
#include "player/handlers/fmp3.h"
#include "player/handlers/lz_unpack.h"

namespace tavik {

namespace {

constexpr uint8_t kFmpInt = 0xD2;
constexpr uint8_t kServiceInt = 0x78;
constexpr const char* kFmp3Name = "FMP3.COM";
constexpr const char* kFmp2Name = "FMP2.COM";

// Where each driver carries "FMP" in the segment of INT D2h, and where FMP3 keeps its
// own name (NUL-terminated, at most 40 characters are shown).
constexpr int16_t kFmp3Mark = 0x010B;
constexpr int16_t kFmp2Mark = 0x0103;
constexpr std::string_view kFmpMark = "FMP";
constexpr int16_t kFmp3OwnName = 0x0112;
constexpr uint32_t kOwnNameMax = 40;

// The tree-coded form: byte 0 skipped, the decoded size in bytes 1-4, the bit stream
// from byte 5.
constexpr uint16_t kTreeHead = 5;

bool fmp3_resident(const Player& p) {
  return probe_resident(p.program.machine, kFmpInt, kFmp3Mark, false, kFmpMark) == 0;
}
bool fmp2_resident(const Player& p) {
  return probe_resident(p.program.machine, kFmpInt, kFmp2Mark, false, kFmpMark) == 0;
}

bool name_has_any(const Player& p, std::initializer_list<std::string_view> texts) {
  return std::any_of(texts.begin(), texts.end(),
                     [&](std::string_view t) { return name_has(p, t); });
}

bool slz1_at_start(Player& p) {
  return file_bytes_are(p, 0, {0x53, 0x4C, 0x5A, 0x31});
}

// The steps the packed and the tree paths open with: FMP3 alone will do, and its own
// name is shown in the resident line.
void open_fmp3_only(Player& p) {
  announce_sequence_data(p, kFmp3Name);
  p.st.text_buffer.set(p.machine().mem.read_cstring(
      probe_place(p.machine(), kFmpInt, kFmp3OwnName, false), kOwnNameMax));
  p.st.selected_name.set(p.st.file_name.text());
  if (!fmp3_resident(p)) fail_driver_missing(p, kFmp3Name);
  say(p, Msg::kDriverResident, p.st.text_buffer.bytes.data());
  require_buffer_service(p);
  print_empty_line(p);
}

// The decoded size of a tree-coded song against the whole buffer, in all 32 bits. The
// message's number is 16 bits wide: a size beyond that shows as 65535.
void require_buffer_size32(Player& p, uint32_t needed) {
  call_driver(p.drv, kServiceInt, 0x02, 0x00);
  const uint32_t bytes = uint32_t{p.drv.regs.segments.ds} * 16u;
  if (bytes < needed)
    fail(p, Msg::kBufferTooSmall, static_cast<unsigned>(std::min<uint32_t>(needed, 0xFFFF)));
}

// Bytes 1-4 of the song file opened as tree_file, which then stands at byte 5. Nothing
// readable counts as a size of 0.
uint32_t read_tree_size(Player& p) {
  if (p.st.tree_file < 0) return 0;
  const FarPtr head = far_alloc_or_die(p, kTreeHead);
  const uint16_t got = p.machine().dos.read(static_cast<uint16_t>(p.st.tree_file), head, kTreeHead);
  const uint32_t size = got == kTreeHead ? p.machine().mem.read32(head + 1) : 0;
  far_release(p, head);
  return size;
}

}  // namespace

bool recognise_fmp3_slz1(Player& p) {
  return slz1_at_start(p) && peek_file_byte(p, p.st.file_handle, 9) == 0x01;
}

bool recognise_fmp3_slz1_plain_head(Player& p) {
  return slz1_at_start(p) && peek_file_byte(p, p.st.file_handle, 9) == 0x02 &&
         peek_file_byte(p, p.st.file_handle, 10) == 0x2E;
}

void handle_fmp3_slz1(Player& p) {
  play_fmp3_packed(p, packed::kSlz1);
}

bool recognise_fmp3_tree(Player& p) {
  return name_has_any(p, {".hfm", ".hf2", ".hgs", ".hg2", ".hmt"});
}

bool recognise_fmp3_lz5(Player& p) {
  return name_has_any(p, {".sfm", ".sf2", ".sgs"});
}

void handle_fmp3_lz5(Player& p) {
  play_fmp3_packed(p, packed::kFmp3Lz5);
}

bool recognise_fmp3_plain(Player& p) {
  return name_has_any(p, {".mfm", ".mf2"}) || file_bytes_are(p, 0, {0x02, 0x2E, 0x2E, 0x2E});
}

void play_fmp3_packed(Player& p, const PackedForm& form) {
  open_fmp3_only(p);
  const FarPtr buffer = buffer_address(p);
  lz_unpack(p, form, buffer);
  start_fmp3_song(p);
}

// The tree path copies the file into the buffer and clears it again before decoding
// from a second opening of the file; the report therefore shows the file's length.
void play_fmp3_tree(Player& p) {
  // The file is opened again by its name below: a name that may not be opened is refused
  // before anything is loaded.
  openable_name(p, p.st.file_name);
  open_fmp3_only(p);
  stop_all_drivers(p.drv);
  clear_buffer(p);
  FarPtr buffer = buffer_address(p);
  transfer_to_driver(p, p.st.file_handle, p.st.data_offset, p.st.data_length, buffer,
                     p.st.file_name.text());
  clear_buffer(p);

  // Opened again by its name, which after an archive is the entry's.
  const std::optional<uint16_t> again = open_named_file(p, p.st.file_name);
  p.st.tree_file = again ? *again : -1;
  const uint32_t size = read_tree_size(p);
  buffer = buffer_address(p);
  p.st.aux_seg = buffer.seg;
  p.st.aux_off = buffer.off;
  require_buffer_size32(p, size);
  tree_decode(p, size);
  if (p.st.tree_file >= 0) p.machine().dos.close(static_cast<uint16_t>(p.st.tree_file));
  p.st.tree_file = -1;
  start_fmp3_song(p);
}

void play_fmp3_plain(Player& p) {
  announce_sequence_data(p, kFmp3Name);
  const bool fmp3 = fmp3_resident(p);
  const bool fmp2 = fmp2_resident(p);
  if (!fmp3 && !fmp2) fail_driver_missing(p, kFmp3Name);
  if (fmp3) say(p, Msg::kDriverResident, kFmp3Name);
  if (fmp2) say(p, Msg::kDriverResident, kFmp2Name);
  require_buffer_service(p);
  print_empty_line(p);
  const FarPtr buffer = buffer_address(p);
  stop_all_drivers(p.drv);
  clear_buffer(p);
  transfer_to_driver(p, p.st.file_handle, p.st.data_offset, p.st.data_length, buffer,
                     p.st.file_name.text());
  start_fmp3_song(p);
}

void start_fmp3_song(Player& p) {
  const FarPtr buffer = buffer_address(p);
  p.drv.regs.input.bx = buffer.seg;
  p.drv.regs.input.cx = buffer.off;
  // DS still holds the buffer's segment from the address call.
  call_driver(p.drv, kFmpInt, 0x00, 0x01);
  p.exit(0);
}

}  // namespace tavik
