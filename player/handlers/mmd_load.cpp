// The steps that put a song into MMD.COM (the newest-version probe, the three ways of
// copying, the start with its title line, the not-supported end of an archive entry) and
// the rows that need nothing more: the packed "eLZ0" song (36), the hint for a disk
// library (37) and the plain song (41).
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "common/catalogue.h"
#include "common/gateway.h"
#include "machine/kernel/machine.h"
#include "player/core/driver_announce.h"
#include "player/core/messages.h"
#include "player/handlers/common_steps.h"
#include "player/handlers/fmx.h"
#include "player/handlers/lz_unpack.h"
#include "player/handlers/mmd.h"
#include "player/handlers/mmd_steps.h"

namespace tavik {

namespace {

constexpr int kMmdEntry = 2;
// A current MMD.COM keeps its name, beginning "MMD", at 0081h of its segment.
constexpr int16_t kMmdNameText = 0x0081;
constexpr std::string_view kMmdMark = "MMD";
// The widths of the first text_buffer and of title_text as shown.
constexpr uint32_t kDriverTextChars = 40;
constexpr uint32_t kTitleChars = 41;

const DriverEntry& mmd_entry() {
  return catalogue_entry(kMmdEntry);
}

// The length handed to the copy: the data's (of which the copy uses the low 16 bits), or
// the room when that is less. MMD names no size with its buffer, so a plain copy is kept
// inside the memory block that holds it: a song larger than the driver's memory cannot
// run over what follows it.
uint32_t copy_length(const Player& p, FarPtr buffer) {
  const uint16_t room = driver_buffer_room(p, buffer);
  return (p.st.data_length & 0xFFFF) > room ? room : p.st.data_length;
}

// Songs of a ".dlb" archive lie inverted in the buffer after the copy; they are turned
// back there.
void invert_in_buffer(Player& p, FarPtr start) {
  const uint32_t count =
      std::min<uint32_t>(p.st.data_length & 0xFFFF, driver_buffer_room(p, start));
  Memory& mem = p.machine().mem;
  std::vector<uint8_t> bytes = mem.read_vector(start, count);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(b ^ 0xFF);
  mem.write_block(start, bytes);
}

}  // namespace

void probe_newest_mmd(Player& p) {
  const DriverEntry& mmd = mmd_entry();
  const std::string name(mmd.display_name);
  announce_sequence_data(p, name);
  const uint16_t seg = p.machine().vector(mmd.int_no).seg;
  p.st.text_buffer.set(p.machine().mem.read_cstring(
      FarPtr(seg, static_cast<uint16_t>(kMmdNameText)), kDriverTextChars));

  const bool mark = probe_resident(p.machine(), mmd.int_no, mmd.place.offset, mmd.place.relative,
                                   mmd.signature) == 0;
  const bool name_text =
      probe_resident(p.machine(), mmd.int_no, kMmdNameText, false, kMmdMark) == 0;
  if (!mark) fail_driver_missing(p, name);
  if (!name_text) fail(p, Msg::kNewerDriver, name.c_str());
  say(p, Msg::kDriverResident, p.st.text_buffer.bytes.data());
}

FarPtr mmd_song_buffer(Player& p) {
  call_driver(p.drv, kMmdInt, kMmdSongBuffer, 0x00);
  return FarPtr(p.drv.regs.segments.ds, p.drv.regs.output.dx);
}

namespace mmd {

void open_mmd_song(Player& p) {
  p.st.selected_name.set(p.st.file_name.text());
  probe_newest_mmd(p);
  print_empty_line(p);
}

}  // namespace mmd

void load_mmd_song(Player& p) {
  probe_newest_mmd(p);
  print_empty_line(p);
  const FarPtr buffer = mmd_song_buffer(p);
  if (name_has(p, ".dlb")) {
    transfer_to_driver(p, p.st.file_handle, p.st.data_offset, copy_length(p, buffer), buffer,
                       p.st.selected_name.view());
    invert_in_buffer(p, mmd_song_buffer(p));
  } else if (name_has(p, ".lib")) {
    // An entry of a disk library, named by the catalogue's entry.
    p.st.selected_name.set(p.st.entry_name.view());
    lz_unpack(p, packed::kDiskLibrary, buffer);
  } else {
    transfer_to_driver(p, p.st.file_handle, p.st.data_offset, copy_length(p, buffer), buffer,
                       p.st.file_name.text());
  }
  start_mmd_song(p, buffer);
}

void start_mmd_song(Player& p, FarPtr buffer) {
  call_driver(p.drv, kMmdInt, kMmdStart, 0x00);
  const Memory& mem = p.machine().mem;
  if (mem.read8(buffer + kMmdKindByte) != kMmdNoTitleKind && mem.read8(buffer + kMmdTitleAt) != 0) {
    print_empty_line(p);
    p.st.title_text.set(mem.read_cstring(buffer + kMmdTitleAt, kTitleChars));
    say_title(p, 0, p.st.title_text.view());
  }
  p.exit(0);
}

void report_unsupported_entry(Player& p) {
  p.st.file_name = FileName::game_data(p.st.selected_name.str());
  say(p, Msg::kNotSupported, p.st.file_name.c_str());
  close_song_file(p);
  p.exit(1);
}

// --- row 36: the packed song ---------------------------------------------------------------

bool recognise_mmd_elz0(Player& p) {
  if (!file_bytes_are(p, 0, {0x65, 0x4C, 0x5A, 0x30})) return false;
  const int kind = peek_file_byte(p, p.st.file_handle, 0x0B);
  return kind != kNoByte && kind != 0x00 && file_bytes_are(p, 0x0C, {0x00, 0x00});
}

void handle_mmd_elz0(Player& p) {
  mmd::open_mmd_song(p);
  lz_unpack(p, packed::kElz0, mmd_song_buffer(p));
  start_mmd_song(p, mmd_song_buffer(p));
}

// --- row 37: a disk library given directly ---------------------------------------------------

bool recognise_disk_library(Player& p) {
  return file_bytes_are(p, 0, {0x4C, 0x69, 0x62, 0x30});
}

void handle_disk_library(Player& p) {
  say(p, Msg::kArchive);
  fail(p, Msg::kCallDiskCat);
}

// --- row 41: the plain song ------------------------------------------------------------------

bool recognise_mmd_song(Player& p) {
  const int handle = p.st.file_handle;
  const int kind = peek_file_byte(p, handle, 2);
  if (kind == kNoByte || kind == 0x00) return false;
  if (peek_file_byte(p, handle, 4) != 0x00 || peek_file_byte(p, handle, 3) != 0x00) return false;
  const int last = peek_file_byte(p, handle, p.st.data_length - 1);
  return last == 0xF7 || last == 0xFE;
}

void handle_mmd_song(Player& p) {
  load_mmd_song(p);
}

}  // namespace tavik
