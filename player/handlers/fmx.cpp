// FMX.COM songs: the SGS.D archive (row 10), packed songs (row 11), plain songs (row 12),
// and the start step with its title lines.
#include "player/handlers/fmx.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "common/gateway.h"
#include "machine/memory/byte_reader.h"
#include "player/core/messages.h"
#include "player/handlers/common_steps.h"
#include "player/handlers/lz_unpack.h"
#include "player/handlers/music_steps.h"

namespace tavik {
namespace {

constexpr uint8_t kFmxInt = 0x60;
constexpr uint8_t kBufferAddress = 0x06;  // answer in DS:DX
constexpr uint16_t kStreamStart = 3;      // the bit stream follows "FMX" / "MMX"

constexpr uint8_t kSgs[] = {0x53, 0x47, 0x53, 0x2E, 0x44};
constexpr uint32_t kSgsCount = 12;
constexpr uint32_t kSgsDirectory = kSgsDirectoryLayout.first;
constexpr uint16_t kSgsRecord = kSgsDirectoryLayout.record;

// First two bytes of sound-effect files, which FMX.COM starts with function 00h.
constexpr uint8_t kEffectStarts[][2] = {
    {0x00, 0x00}, {0xE0, 0x01}, {0x8E, 0x00}, {0xFC, 0x01}, {0xC6, 0x01},
};

// The marker that the title strings follow.
constexpr uint8_t kTitleMarker[] = {0x00, 0xFF, 0x00, 0x00};

FarPtr fmx_buffer(Player& p) {
  call_driver(p.drv, kFmxInt, kBufferAddress, 0x00);
  return FarPtr(p.drv.regs.segments.ds, p.drv.regs.output.dx);
}

void announce_fmx(Player& p) {
  announce_and_probe(p, kCatalogueFmx);
}

// The common end of both FMX paths: play, then the title lines of a song played with
// function 00h.
[[noreturn]] void start_fmx_song(Player& p, uint8_t play) {
  call_driver(p.drv, kFmxInt, play, 0x00);
  if (play == kFmxPlayMmx) p.exit(0);

  // The song as it lies in the driver's buffer, read no further than its segment's end.
  const FarPtr buffer = fmx_buffer(p);
  const std::vector<uint8_t> song = p.machine().mem.read_vector(buffer, 0x10000u - buffer.off);
  const FmxTitles titles = find_fmx_titles(song, p.st.data_length);
  for (int k = 0; k < titles.count; ++k) {
    p.st.text_buffer.set(titles.lines[k]);
    if (k == 0) print_empty_line(p);
    say_title(p, static_cast<size_t>(k), p.st.text_buffer.view());
  }
  p.exit(0);
}

}  // namespace

FmxTitles find_fmx_titles(std::span<const uint8_t> song, uint32_t data_length) {
  FmxTitles t;
  const size_t size = song.size();
  if (data_length < 5) return t;
  const size_t last = data_length - 5;  // the last position searched

  size_t marker = size;
  for (size_t i = 0; i <= last && i + sizeof kTitleMarker <= size; ++i) {
    if (std::equal(std::begin(kTitleMarker), std::end(kTitleMarker), song.begin() + i)) {
      marker = i;
      break;
    }
  }
  if (marker == size) return t;

  size_t p = marker + 3;  // the marker's last byte, a NUL
  for (size_t k = 0; k < t.lines.size(); ++k) {
    while (p < size && song[p] != 0) ++p;  // the next NUL at or after p
    ++p;                                   // and one further: the string's start
    if (p >= size || song[p] < 0x20) break;
    size_t e = p;
    while (e < size && song[e] != 0) ++e;
    // A string that runs to the end of what can be read, or is followed by a second NUL
    // (or by nothing readable), or has fewer than two characters ends the list.
    if (e + 1 >= size || song[e + 1] == 0 || e - p < 2) break;
    t.lines[k] = std::string_view(reinterpret_cast<const char*>(song.data()) + p, e - p);
    ++t.count;
  }
  return t;
}

bool recognise_sgs_archive(Player& p) {
  return file_bytes_are(p, 0, kSgs);
}

void handle_sgs_archive(Player& p) {
  say(p, Msg::kArchive);
  const uint16_t count = peek_file_word(p, kSgsCount);
  const uint16_t n = p.st.song_number;
  check_song_range(p, n, 1, count);

  const std::vector<uint8_t> record =
      read_file_record(p, kSgsDirectory + uint32_t{kSgsRecord} * (n - 1u), kSgsRecord);
  p.st.file_name = FileName::game_data(ByteReader(record).text_at(0, 24));
  p.st.data_length = ByteReader(record).u16_at(24);
  p.st.data_offset = ByteReader(record).u32_at(28);
  // The walk goes on with the packed FMX test, whatever the entry holds.
}

bool recognise_packed_fmx_song(Player& p) {
  return file_bytes_are(p, p.st.data_offset, {'F', 'M', 'X'}) ||
         file_bytes_are(p, p.st.data_offset, {'M', 'M', 'X'});
}

void load_packed_fmx_song(Player& p) {
  const uint8_t play =
      peek_file_byte(p, p.st.file_handle, p.st.data_offset) == 'M' ? kFmxPlayMmx : kFmxPlay;
  announce_fmx(p);
  const FarPtr buffer = fmx_buffer(p);
  // Prints the empty line, stops all drivers, loads, closes the file, reports, unpacks.
  lz_unpack_stream(p, kStreamStart, buffer, p.st.file_name.text());
  start_fmx_song(p, play);
}

bool recognise_plain_fmx_song(Player& p) {
  return name_has(p, ".fmx") || name_has(p, ".fm2") || name_has(p, ".mmx") || name_has(p, ".fmb");
}

void load_plain_fmx_song(Player& p) {
  announce_fmx(p);
  const int b0 = peek_file_byte(p, p.st.file_handle, p.st.data_offset);
  const int b1 = peek_file_byte(p, p.st.file_handle, p.st.data_offset + 1);
  const uint8_t play = (b0 == 0x52 && b1 == 0x00) ? kFmxPlayMmx : kFmxPlay;
  if (play == kFmxPlay) {
    for (const auto& start : kEffectStarts) {
      if (b0 == start[0] && b1 == start[1]) {
        print_empty_line(p);
        const std::string driver = display_name_of(kCatalogueFmx);
        fail(p, Msg::kEffectData, p.st.file_name.c_str(), driver.c_str());
      }
    }
  }

  print_empty_line(p);
  const FarPtr buffer = fmx_buffer(p);
  transfer_to_driver(p, p.st.file_handle, p.st.data_offset, p.st.data_length, buffer,
                     p.st.file_name.text());
  start_fmx_song(p, play);
}

}  // namespace tavik
