#include "player/handlers/common_steps.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <string>

#include "common/catalogue.h"
#include "machine/machine.h"
#include "player/bufclient/buffer_client.h"
#include "player/front/messages.h"

namespace tavik {

namespace {

// A peek reads its byte into the last byte of the program's default transfer area (its
// PSP at 80h..FFh) and puts the old byte back, so nothing of the program is disturbed.
constexpr uint16_t kPeekScratch = 0x00FF;

// A far block of more than 64 KB is zero-filled one segment at a time.
constexpr uint16_t kSegmentStep = 0x1000;
constexpr uint32_t kSegmentBytes = 0x10000;

// Seeks to pos from the start; false when the handle is closed or the place cannot be
// reached (positions past 2 GB are beyond any file DOS can hold).
bool seek_to(Player& p, int handle, uint32_t pos) {
  if (handle < 0 || handle > std::numeric_limits<uint16_t>::max()) return false;
  if (pos > static_cast<uint32_t>(std::numeric_limits<int32_t>::max())) return false;
  return p.machine()
      .dos.seek(static_cast<uint16_t>(handle), static_cast<int32_t>(pos), 0)
      .has_value();
}

void zero_fill(Memory& mem, FarPtr block, uint32_t bytes) {
  // A block above 64 KB spans several segments; the fill of one segment wraps at its end.
  FarPtr at = block;
  while (bytes > 0) {
    const uint32_t run = std::min(bytes, kSegmentBytes - at.off);
    mem.fill_untracked(at, run, 0);
    bytes -= run;
    at = FarPtr(static_cast<uint16_t>(at.seg + kSegmentStep), 0);
  }
}

}  // namespace

bool plain_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of("\\/:") == std::string_view::npos;
}

const std::string& openable_name(Player& p, const FileName& name) {
  if (!name.is_users_argument() && !plain_name(name.text()))
    fail(p, Msg::kNotSupported, name.c_str());
  return name.text();
}

std::optional<uint16_t> open_named_file(Player& p, const FileName& name) {
  const std::string& text = openable_name(p, name);
  Dos& dos = p.machine().dos;
  if (!dos.attributes(text)) return std::nullopt;
  return dos.open(text);
}

bool open_into_handle(Player& p, const FileName& name) {
  const std::optional<uint16_t> handle = open_named_file(p, name);
  if (!handle) return false;
  p.st.file_handle = *handle;
  return true;
}

int peek_file_byte(Player& p, int handle, uint32_t pos) {
  if (!seek_to(p, handle, pos)) return kNoByte;
  Memory& mem = p.machine().mem;
  const FarPtr scratch(p.program.psp, kPeekScratch);
  const uint8_t kept = mem.read8(scratch);
  DosError error = DosError::kNone;
  const uint16_t got = p.machine().dos.read(static_cast<uint16_t>(handle), scratch, 1, &error);
  const uint8_t value = mem.read8(scratch);
  const uint8_t restore[] = {kept};
  mem.write_block_untracked(scratch, restore);
  if (got != 1 || error != DosError::kNone) return kNoByte;
  return value;
}

uint16_t read_file_at_counted(Player& p, int handle, uint32_t pos, uint32_t length, FarPtr dst) {
  if (!seek_to(p, handle, pos)) return 0;
  // One DOS read moves at most 65,535 bytes: only the low 16 bits of the length count.
  return p.machine().dos.read(static_cast<uint16_t>(handle), dst,
                              static_cast<uint16_t>(length & 0xFFFF));
}

void read_file_at(Player& p, int handle, uint32_t pos, uint32_t length, FarPtr dst) {
  read_file_at_counted(p, handle, pos, length, dst);
}

void transfer_to_driver(Player& p, int handle, uint32_t pos, uint32_t length, FarPtr dst,
                        std::string_view name_cp932) {
  // Only a copy to the very start of the taviksp buffer is measured against it.
  if (buffer_service_present(p)) {
    const FarPtr buffer = buffer_address(p);
    if (dst.seg == buffer.seg && dst.off == buffer.off)
      require_buffer_size(p, static_cast<uint16_t>(length & 0xFFFF));
  }
  // The stop commands go out with the DS the service calls above left behind.
  stop_all_drivers(p.drv);
  const uint16_t got = read_file_at_counted(p, handle, pos, length, dst);
  if (handle >= 0) {
    p.machine().dos.close(static_cast<uint16_t>(handle));
    if (handle == p.st.file_handle) p.st.file_handle = -1;
  }
  const std::string name(name_cp932);
  say(p, Msg::kTransferred, name.c_str(), static_cast<unsigned>(got));
}

FarPtr far_alloc_or_die(Player& p, uint32_t bytes) {
  const FarPtr block = p.program.far_alloc(bytes);
  if (block.is_null()) fail(p, Msg::kNoMemory);
  zero_fill(p.machine().mem, block, bytes);
  return block;
}

void far_release(Player& p, FarPtr block) {
  if (!block.is_null()) p.program.far_free(block);
}

uint16_t driver_buffer_room(const Player& p, FarPtr buffer) {
  uint32_t room = std::min<uint32_t>(0x10000u - buffer.off, 0xFFFF);
  const std::optional<McbInfo> block = p.program.machine.dos.block_containing(buffer.linear());
  if (block) {
    const uint32_t end = (uint32_t{block->segment} + block->paragraphs) * 16u;
    room = std::min(room, end - buffer.linear().value);
  }
  return static_cast<uint16_t>(room);
}

void release_work_block(Player& p) {
  far_release(p, p.st.work_block);
  p.st.work_block = FarPtr();
}

FarPtr near_alloc_or_die(Player& p, uint16_t bytes) {
  const FarPtr block = p.program.near_alloc(bytes);
  if (block.is_null()) fail(p, Msg::kNoMemory);
  p.machine().mem.fill_untracked(block, bytes, 0);
  return block;
}

void check_song_range(Player& p, uint16_t n, uint16_t low, uint16_t high) {
  if (n < low || n > high)
    fail(p, Msg::kSongRange, static_cast<unsigned>(low), static_cast<unsigned>(high));
}

bool file_bytes_are(Player& p, uint32_t pos, std::span<const uint8_t> expected) {
  for (uint8_t b : expected)
    if (peek_file_byte(p, p.st.file_handle, pos++) != b) return false;
  return true;
}

bool file_bytes_are(Player& p, uint32_t pos, std::initializer_list<uint8_t> expected) {
  return file_bytes_are(p, pos, std::span<const uint8_t>(expected.begin(), expected.size()));
}

std::vector<uint8_t> read_file_record(Player& p, uint32_t pos, uint16_t length) {
  if (length == 0) return {};
  const FarPtr block = far_alloc_or_die(p, length);
  read_file_at(p, p.st.file_handle, pos, length, block);
  std::vector<uint8_t> bytes = p.machine().mem.read_vector(block, length);
  far_release(p, block);
  return bytes;
}

uint16_t record_word(std::span<const uint8_t> record, size_t at) {
  auto byte = [&](size_t i) { return i < record.size() ? uint16_t{record[i]} : uint16_t{0}; };
  return static_cast<uint16_t>(byte(at) | byte(at + 1) << 8);
}

uint32_t record_dword(std::span<const uint8_t> record, size_t at) {
  return uint32_t{record_word(record, at)} | uint32_t{record_word(record, at + 2)} << 16;
}

std::string record_text(std::span<const uint8_t> record, size_t at, size_t width) {
  std::string text;
  for (size_t i = at; i < at + width && i < record.size() && record[i] != 0; ++i)
    text.push_back(static_cast<char>(record[i]));
  return text;
}

std::string display_name_of(int entry) {
  return std::string(catalogue_entry(entry).display_name);
}

void announce_driver(Player& p, std::string_view name, bool resident) {
  const std::string text(name);
  say(p, Msg::kSequenceData, text.c_str());
  if (!resident) fail(p, Msg::kDriverMissing, text.c_str());
  say(p, Msg::kDriverResident, text.c_str());
}

void announce_and_probe(Player& p, int entry) {
  announce_driver(p, display_name_of(entry), entry_resident(p.machine(), catalogue_entry(entry)));
}

bool name_has(const Player& p, std::string_view text) {
  return p.st.file_name.contains(text);
}

void close_song_file(Player& p) {
  if (p.st.file_handle < 0) return;
  p.machine().dos.close(static_cast<uint16_t>(p.st.file_handle));
  p.st.file_handle = -1;
}

}  // namespace tavik
