// Row 4 and the FMP path: the FMP test, the version rules of the two editions, the song
// by name or from memory, and the song's comment text.
#include <string>
#include <vector>

#include "common/gateway.h"
#include "machine/kernel/machine.h"
#include "player/core/driver_announce.h"
#include "player/core/messages.h"
#include "player/handlers/common_steps.h"
#include "player/handlers/fmp.h"

namespace tavik {

namespace {

constexpr uint8_t kDos = 0x21;
constexpr uint8_t kGetVector = 0x35;
constexpr uint16_t kPlainFileLimit = 0xFFFF;  // files this long are not tried as FMP data

// The driver's resident header, from its entry point: "FMP" at +2, the version word at +5,
// the revision letter at +7.
constexpr int16_t kFmpMark = 2;
constexpr uint16_t kFmpVersion = 5;
constexpr uint16_t kFmpRevision = 7;

constexpr std::string_view kExtend = "FMP.COM(Extend)";
constexpr std::string_view kStandard = "FMP.COM(Standard)";

struct FmpData {
  uint16_t length;  // bytes in the work block
  uint16_t header;  // h: where "FMC" stands
  bool extend;      // "FMCi"
};

// The song in the work block as the FMP test saw it.
FmpData loaded_data(Player& p) {
  const Memory& mem = p.machine().mem;
  const FarPtr block = p.st.work_block;
  const auto length = static_cast<uint16_t>(p.st.data_length);
  const uint16_t h = mem.read16(block);
  const bool extend =
      uint32_t{h} + 4 <= length && mem.read8(block + static_cast<uint16_t>(h + 3)) == 'i';
  return {length, h, extend};
}

// "FMP.COM ver4.27a": the first digit of the version, a point, the next two, and the
// revision letter when there is one.
std::string display_name(int16_t version, uint8_t revision) {
  const std::string digits = std::to_string(version);
  std::string name = "FMP.COM ver";
  name += digits.substr(0, 1);
  name += ".";
  name += digits.size() > 1 ? digits.substr(1, 2) : "";
  if (revision != 0) name.push_back(static_cast<char>(revision));
  return name;
}

bool is_separator(char c) {
  return c == '\\' || c == '/';
}

// The current directory of a drive: the machine has one drive, the current one.
std::string current_directory_of(Player& p, char drive) {
  const char current = static_cast<char>('a' + p.machine().dos.current_drive());
  return drive == current ? p.machine().dos.current_directory() : std::string();
}

// Removes the control bytes that the console would act on; TAB, LF, CR and ESC stay.
std::string without_control_bytes(std::string_view text) {
  std::string out;
  for (char ch : text) {
    const auto b = static_cast<uint8_t>(ch);
    const bool control = (b >= 0x01 && b <= 0x08) || b == 0x0B || b == 0x0C ||
                         (b >= 0x0E && b <= 0x1A) || (b >= 0x1C && b <= 0x1F);
    if (!control) out.push_back(ch);
  }
  return out;
}

}  // namespace

char drive_of(std::string_view name) {
  if (name.size() >= 2 && name[1] == ':') return name[0];
  return 0;
}

std::string full_dos_path(std::string_view name, char drive, std::string_view current_directory) {
  std::string_view rest = name;
  std::string path;
  if (drive_of(name) != 0) {
    path.append(name.substr(0, 2));
    rest.remove_prefix(2);
  } else {
    path.push_back(drive);
    path.push_back(':');
  }
  size_t last = std::string_view::npos;
  for (size_t i = 0; i < rest.size(); ++i)
    if (is_separator(rest[i])) last = i;
  const std::string_view directory =
      last == std::string_view::npos ? std::string_view() : rest.substr(0, last + 1);
  const std::string_view file = rest.substr(directory.size());
  // The current directory as "\dir\", or "\" at the root.
  std::string current = "\\";
  if (!current_directory.empty()) {
    current.append(current_directory);
    current.push_back('\\');
  }
  if (directory.empty()) {
    path.append(current);
  } else if (!is_separator(directory[0])) {
    path.append(current);
    path.append(directory);
  } else {
    path.append(directory);
  }
  path.append(file);
  return path;
}

bool recognise_fmp_song(Player& p) {
  return p.st.data_offset == 0 && p.st.data_length < kPlainFileLimit && fmp_song_loaded(p);
}

bool fmp_song_loaded(Player& p) {
  const uint32_t length = p.st.data_length;
  // The header word and "FMC" must lie within the data, and the data within one segment.
  if (length < 5 || length > 0xFFFF) return false;
  const FarPtr block = far_alloc_or_die(p, length);
  read_file_at(p, p.st.file_handle, p.st.data_offset, length, block);
  const Memory& mem = p.machine().mem;
  const uint16_t h = mem.read16(block);
  const uint8_t fmc[3] = {'F', 'M', 'C'};
  if (uint32_t{h} + 3 <= length && mem.equals(block + h, fmc)) {
    p.st.work_block = block;
    return true;
  }
  far_release(p, block);
  return false;
}

void play_fmp_song(Player& p) {
  Memory& mem = p.machine().mem;
  const FmpData data = loaded_data(p);

  call_driver(p.drv, kDos, kGetVector, kFmpInt);
  const FarPtr vector(p.drv.regs.segments.es, p.drv.regs.output.bx);
  const auto version = static_cast<int16_t>(mem.read16(vector + kFmpVersion));
  const uint8_t revision = mem.read8(vector + kFmpRevision);
  p.st.text_buffer.set(display_name(version, revision));

  const std::string edition(data.extend ? kExtend : kStandard);
  announce_sequence_data(p, edition);
  const bool present = probe_resident(p.machine(), kFmpInt, kFmpMark, true, "FMP") == 0;
  const bool accepted =
      present && (data.extend ? version >= kFmpExtendFrom : version < kFmpMemoryFrom);
  if (!accepted) fail_driver_missing(p, edition);
  say(p, Msg::kDriverResident, p.st.text_buffer.bytes.data());

  // The driver may be told to load the file by its full path.
  const std::string& name = openable_name(p, p.st.file_name);
  const char drive = drive_of(name) != 0 ? drive_of(name)
                                         : static_cast<char>('a' + p.machine().dos.current_drive());
  const TextArea<kFmpPathArea> path(full_dos_path(name, drive, current_directory_of(p, drive)));
  const FarPtr path_text = p.program.place_text(path.view());
  if (path_text.is_null()) fail(p, Msg::kNoMemory);

  const FarPtr song = far_alloc_or_die(p, data.length);
  print_empty_line(p);
  transfer_to_driver(p, p.st.file_handle, p.st.data_offset, p.st.data_length, song, name);

  if (version >= kFmpMemoryFrom || p.st.data_offset != 0) {
    p.drv.regs.segments.ds = song.seg;
    p.drv.regs.input.si = song.off;
    call_driver(p.drv, kFmpInt, 0x00, kFmpPlayFromMemory);
  } else {
    p.drv.regs.segments.ds = path_text.seg;
    p.drv.regs.input.dx = path_text.off;
    call_driver(p.drv, kFmpInt, 0x00, kFmpPlayByName);
  }

  release_work_block(p);
  print_song_comment(p, song, data.length);
}

void print_song_comment(Player& p, FarPtr block, uint16_t length) {
  Memory& mem = p.machine().mem;
  const std::vector<uint8_t> data = mem.read_vector(block, length);
  const uint32_t h = length >= 2 ? uint32_t{data[0]} | uint32_t{data[1]} << 8 : length;
  const uint32_t t = h + 4;
  if (t >= length || data[t] == 0) {
    far_release(p, block);
    p.exit(0);
  }

  // Up to the byte that brings the count to three: a CR counts one, a NUL three. A
  // comment that reaches the end of the data first is cut there.
  uint32_t n = 0;
  for (int count = 0; t + n < length && count < 3; ++n) {
    const uint8_t b = data[t + n];
    if (b == 0x0D) count += 1;
    if (b == 0x00) count += 3;
  }
  n = std::min<uint32_t>(n, 0xFFFF - 2);
  const FarPtr area = near_alloc_or_die(p, static_cast<uint16_t>(n + 2));
  std::vector<uint8_t> text(data.begin() + t, data.begin() + t + n);
  text.push_back(0x0A);
  text.push_back(0x00);
  mem.write_block(area, text);

  print_empty_line(p);
  const std::string shown = without_control_bytes(mem.read_cstring(area, n + 1));
  say_comment(p, shown, kCommentRule);
  far_release(p, block);
  p.exit(0);
}

}  // namespace tavik
