// PLAY5.COM songs: the KAKY archive (row 8), plain songs (row 9) and the PLAY5 path.
#include "player/handlers/play5.h"

#include <string>
#include <vector>

#include "common/gateway.h"
#include "machine/memory/byte_reader.h"
#include "player/core/messages.h"
#include "player/handlers/common_steps.h"
#include "player/handlers/music_steps.h"

namespace tavik {
namespace {

constexpr uint8_t kPlay5Int = 0xF2;
constexpr uint16_t kPlay5Text = 0x0102;  // its mark and display text, in its own segment
constexpr uint8_t kKaky[] = {0x4B, 0x41, 0x4B, 0x59};

bool begins_play5_song(Player& p, uint32_t pos) {
  return file_bytes_are(p, pos, {0x06, 0x00});
}

}  // namespace

bool recognise_kaky_archive(Player& p) {
  return file_bytes_are(p, 0, kKaky);
}

void handle_kaky_archive(Player& p) {
  // The record count is not stored: records are counted while their stored byte 13 is
  // AAh (it decodes to the name's NUL). The count cannot pass what song numbers reach.
  uint16_t count = 0;
  while (count < 0xFFFF && peek_file_byte(p, p.st.file_handle,
                                          kKakyDirectory + kKakyRecord * count + 13) == kKakyInUse)
    ++count;

  say(p, Msg::kArchive);
  const uint16_t n = p.st.song_number;
  check_song_range(p, n, 1, count);

  std::vector<uint8_t> record =
      read_file_record(p, kKakyDirectory + kKakyRecord * (n - 1u), kKakyRecord);
  for (uint8_t& b : record) b = kaky_decode(b);
  p.st.file_name = FileName::game_data(ByteReader(record).text_at(0, 14));
  p.st.data_offset = ByteReader(record).u32_at(14);
  p.st.data_length = ByteReader(record).u16_at(18);

  if (begins_play5_song(p, p.st.data_offset)) play_play5_song(p);
  say(p, Msg::kNotSupported, p.st.file_name.c_str());
  close_song_file(p);
  p.exit(1);
}

bool recognise_play5_song(Player& p) {
  return begins_play5_song(p, 0) && (name_has(p, ".m") || name_has(p, ".o"));
}

void play_play5_song(Player& p) {
  // The driver's own text where its mark stands, in the segment its vector names.
  const FarPtr text(p.machine().vector(kPlay5Int).seg, kPlay5Text);
  p.st.text_buffer.set(p.machine().mem.read_cstring(text, kTextArea - 1));

  announce_driver(p, display_name_of(kCataloguePlay5),
                  entry_resident(p.machine(), catalogue_entry(kCataloguePlay5)) ||
                      entry_resident(p.machine(), catalogue_entry(kCataloguePlay5Music)));
  print_raw(p, std::string(kGreen) + p.st.text_buffer.str() + std::string(kWhite) + "\n");

  const FarPtr block = copy_to_work_block(p);

  // The driver copies the song from DS:BX during the call.
  p.drv.regs.segments.ds = block.seg;
  p.drv.regs.input.bx = block.off;
  call_driver(p.drv, kPlay5Int, 0x00, 0x00);

  release_work_block(p);
  p.exit(0);
}

}  // namespace tavik
