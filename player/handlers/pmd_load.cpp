// The steps that put a song into PMD.COM: the newest-version probe, the packed and plain
// loads, and the finish (file name, sample file, start, memo lines).
#include <algorithm>
#include <string>
#include <vector>

#include "common/gateway.h"
#include "machine/kernel/machine.h"
#include "player/core/driver_announce.h"
#include "player/core/messages.h"
#include "player/handlers/common_steps.h"
#include "player/handlers/fmx.h"
#include "player/handlers/lz_unpack.h"
#include "player/handlers/pmd.h"

namespace tavik {

namespace {

constexpr std::string_view kPmdName = "PMD.COM";

// A driver call that answers with an address in DS:DX.
FarPtr call_for_address(Player& p, uint8_t int_no, uint8_t ah) {
  call_driver(p.drv, int_no, ah, 0x00);
  return FarPtr(p.drv.regs.segments.ds, p.drv.regs.output.dx);
}

FarPtr pps_sample_buffer(Player& p) {
  return call_for_address(p, kPpsInt, kPpsSampleBuffer);
}

// The name text the driver keeps in its segment, into the first text_buffer.
void copy_pmd_name_text(Player& p) {
  const uint16_t seg = p.machine().vector(kPmdInt).seg;
  p.st.text_buffer.set(p.machine().mem.read_cstring(FarPtr(seg, kPmdNameText), kPmdTextMax));
}

bool pmd_mark_at(Player& p, uint16_t offset) {
  return probe_resident(p.machine(), kPmdInt, static_cast<int16_t>(offset), false, kPmdSignature) ==
         0;
}

void announce_pmd_data(Player& p) {
  const std::string name(kPmdName);
  announce_sequence_data(p, name);
}

// Keeps what follows the last "\" or "/" (DOS takes both as separators): the driver is
// told a plain file name.
std::string last_component(std::string_view name) {
  const size_t at = name.find_last_of("\\/");
  return std::string(at == std::string_view::npos ? name : name.substr(at + 1));
}

// The name into the driver's 13-byte field: at most 12 characters and the NUL, so a
// longer name cannot run past the field into the driver.
void tell_pmd_file_name(Player& p, std::string_view name) {
  const FarPtr field = call_for_address(p, kPmdInt, kPmdNameField);
  std::vector<uint8_t> bytes(name.begin(),
                             name.begin() + std::min(name.size(), kPmdNameFieldBytes - 1));
  bytes.push_back(0);
  p.machine().mem.write_block(field, bytes);
}

// The sample file the song asks for, into the PCM driver's sample buffer. The name comes
// from the song: game data, looked up only as a plain name in the current directory, so a
// name with a directory or a drive is not found there (and nothing by it is opened).
void load_requested_samples(Player& p, const std::string& requested) {
  if (requested == kDrumSetRequest) {
    const FileName drums = FileName::game_data(std::string(kDrumSetFile));
    p.st.selected_name.set(drums.text());
    if (!open_into_handle(p, drums)) fail(p, Msg::kSampleNotFound, drums.c_str());
    p.st.data_offset = 0;
    p.st.data_length =
        p.machine().dos.file_length(static_cast<uint16_t>(p.st.file_handle)).value_or(0);
    const FarPtr samples = pps_sample_buffer(p);
    lz_unpack(p, packed::kLz1a, samples);
    return;
  }
  p.st.selected_name.set(requested);
  const std::string name = p.st.selected_name.str();
  if (!plain_name(name) || !open_into_handle(p, FileName::game_data(name)))
    fail(p, Msg::kSampleNotFound, name.c_str());
  const int handle = p.st.file_handle;
  const uint32_t length = p.machine().dos.file_length(static_cast<uint16_t>(handle)).value_or(0);
  const FarPtr samples = pps_sample_buffer(p);
  transfer_to_driver(p, handle, 0, length, samples, name);
}

void print_memo_lines(Player& p) {
  bool first = true;
  for (int k = 1; k <= kPmdMemoLines; ++k) {
    const FarPtr text = call_driver_far(p.drv, kPmdInt, static_cast<uint8_t>(k));
    if (text.is_null()) break;
    const std::string line = p.machine().mem.read_cstring(text, kPmdTextMax);
    if (line.empty()) continue;
    if (first) print_empty_line(p);
    first = false;
    p.st.title_text.set(line);
    say_title(p, static_cast<size_t>(k - 1), p.st.title_text.view());
  }
}

}  // namespace

void probe_newest_pmd(Player& p) {
  copy_pmd_name_text(p);
  const bool mark = pmd_mark_at(p, kPmdMark);
  const bool name_text = pmd_mark_at(p, kPmdNameText);
  const std::string name(kPmdName);
  if (!mark) fail_driver_missing(p, name);
  if (!name_text) fail(p, Msg::kNewerDriver, name.c_str());
  say(p, Msg::kDriverResident, p.st.text_buffer.bytes.data());
}

void require_pmd_mark(Player& p) {
  copy_pmd_name_text(p);
  if (!pmd_mark_at(p, kPmdMark)) {
    const std::string name(kPmdName);
    fail_driver_missing(p, name);
  }
  say(p, Msg::kDriverResident, p.st.text_buffer.bytes.data());
}

FarPtr pmd_song_buffer(Player& p) {
  return call_for_address(p, kPmdInt, kPmdSongBuffer);
}

FarPtr open_packed_pmd_song(Player& p) {
  announce_pmd_data(p);
  p.st.selected_name.set(p.st.file_name.text());
  probe_newest_pmd(p);
  print_empty_line(p);
  return pmd_song_buffer(p);
}

void load_packed_pmd_song(Player& p) {
  const FarPtr buffer = open_packed_pmd_song(p);
  if (name_has(p, "disk_") && name_has(p, ".lib")) {
    p.st.selected_name.set(p.st.entry_name.view());
    lz_unpack(p, packed::kDiskLibrary, buffer);
  } else {
    lz_unpack(p, packed::kSize0Stream4, buffer);
  }
  finish_pmd_song(p);
}

void load_pmd_song(Player& p) {
  announce_pmd_data(p);
  probe_newest_pmd(p);
  const FarPtr buffer = pmd_song_buffer(p);
  // A file that begins 1Ah 00h lacks the song's first byte: it goes one byte in.
  const bool shifted = peek_file_byte(p, p.st.file_handle, 0) == 0x1A &&
                       peek_file_byte(p, p.st.file_handle, 1) == 0x00;
  const FarPtr destination = shifted ? buffer + 1 : buffer;
  print_empty_line(p);
  if (name_has(p, ".dlb")) {
    transfer_to_driver(p, p.st.file_handle, p.st.data_offset, p.st.data_length, destination,
                       p.st.selected_name.view());
    // Songs of a DLB library are stored inverted; they are turned back in the buffer.
    const FarPtr start = pmd_song_buffer(p);
    const uint32_t room = 0x10000u - start.off;
    const uint32_t count = std::min({p.st.data_length, uint32_t{0xFFFF}, room});
    std::vector<uint8_t> bytes = p.machine().mem.read_vector(start, count);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(b ^ 0xFF);
    p.machine().mem.write_block(start, bytes);
  } else {
    transfer_to_driver(p, p.st.file_handle, p.st.data_offset, p.st.data_length, destination,
                       p.st.file_name.text());
  }
  finish_pmd_song(p);
}

void finish_pmd_song(Player& p) {
  p.st.selected_name.set(last_component(p.st.selected_name.view()));
  tell_pmd_file_name(p, p.st.selected_name.view());

  call_driver(p.drv, kPmdInt, kPmdPpsState, 0x00);
  if ((p.drv.regs.output.ax & 0xFF) == 0x01) {
    print_empty_line(p);
    say(p, Msg::kSsgPcm);
    const FarPtr request = call_driver_far(p.drv, kPmdInt, kPmdPpsFile);
    if (!request.is_null()) {
      const std::string requested = p.machine().mem.read_cstring(request, kPmdTextMax);
      if (!requested.empty()) load_requested_samples(p, requested);
    }
  }

  call_driver(p.drv, kPmdInt, kPmdStart, 0x00);
  print_memo_lines(p);
  p.exit(0);
}

}  // namespace tavik
