// NAX.COM and MINT.COM songs (rows 30 and 31) and the data.pac archive that holds them,
// played from the taviksp buffer through INT 60h.
#include <cstdint>
#include <string>
#include <vector>

#include "common/gateway.h"
#include "machine/memory/byte_reader.h"
#include "player/bufclient/buffer_client.h"
#include "player/core/messages.h"
#include "player/handlers/common_steps.h"
#include "player/handlers/lz_unpack.h"
#include "player/handlers/nax.h"

namespace tavik {

namespace {

constexpr uint8_t kNaxInt = 0x60;  // NAX and MINT share it
constexpr const char* kNaxName = "NAX.COM";
constexpr const char* kMintName = "MINT.COM";
// Both mark 0106h of the segment of INT 60h: NAX with 2Eh 16h (or 2Fh 16h in another
// edition), MINT with 80h.
constexpr int16_t kMarkAt = 0x0106;
constexpr std::string_view kNaxMarks[] = {"\x2E\x16", "\x2F\x16"};
constexpr std::string_view kMintMark = "\x80";

// data.pac: the song count at 0, a 32-byte entry per song from 10h, then the songs.
constexpr uint32_t kDirectoryAt = kDataPacDirectoryLayout.first;
constexpr uint16_t kEntryBytes = kDataPacDirectoryLayout.record;
constexpr size_t kEntryNameBytes = 16;
constexpr size_t kEntryOffsetAt = 0x10;
constexpr size_t kEntryLengthAt = 0x18;

// The entry's name tells the driver; the tests are made in this order.
constexpr std::string_view kNaxEntryNames[] = {"O86", "O26", "OOO"};
constexpr std::string_view kMintEntryName = "INT";

// A song inside the archive is packed when its byte 10 is FFh: the size at 6, the
// stream for mode 3 from 10.
constexpr uint32_t kPackedMarkAt = 10;

bool probe_mark(const Player& p, std::string_view mark) {
  return probe_resident(p.program.machine, kNaxInt, kMarkAt, false, mark) == 0;
}

// What NAX and MINT share once the driver was found: the copy (or unpack) into the
// buffer, then the question whether the driver plays from an outside buffer.
[[noreturn]] void nax_mint_tail(Player& p) {
  require_buffer_service(p);
  print_empty_line(p);
  FarPtr buffer = buffer_address(p);
  // A song given directly as a file (offset 0) is never taken as packed.
  if (p.st.data_offset != 0 &&
      peek_file_byte(p, p.st.file_handle, p.st.data_offset + kPackedMarkAt) == 0xFF) {
    buffer = buffer_address(p);
    lz_unpack(p, packed::kNaxSong, buffer);
  } else {
    transfer_to_driver(p, p.st.file_handle, p.st.data_offset, p.st.data_length, buffer,
                       p.st.file_name.text());
  }

  call_driver(p.drv, kNaxInt, 0x0A, 0x00);
  if ((p.drv.regs.output.ax & 0xFF) != 0x01) fail(p, Msg::kNaxBufferOption);
  buffer = buffer_address(p);
  p.drv.regs.input.dx = buffer.seg;  // DS holds it too
  call_driver(p.drv, kNaxInt, 0x01, 0x00);
  p.exit(0);
}

}  // namespace

bool recognise_data_pac(Player& p) {
  return name_has(p, "data.pac");
}

void handle_data_pac(Player& p) {
  say(p, Msg::kArchive);
  const int count = peek_file_byte(p, p.st.file_handle, 0);
  const uint16_t songs = count == kNoByte ? 0 : static_cast<uint16_t>(count);
  const uint16_t n = p.st.song_number;
  check_song_range(p, n, 1, songs);

  const std::vector<uint8_t> entry =
      read_file_record(p, kDirectoryAt + uint32_t{kEntryBytes} * (n - 1u), kEntryBytes);
  p.st.data_offset =
      kDirectoryAt + uint32_t{kEntryBytes} * songs + ByteReader(entry).u32_at(kEntryOffsetAt);
  p.st.data_length = ByteReader(entry).u32_at(kEntryLengthAt);
  const std::string name = ByteReader(entry).text_at(0, kEntryNameBytes);
  p.st.selected_name.set(name);
  p.st.file_name = FileName::game_data(name);

  for (std::string_view text : kNaxEntryNames)
    if (name_has(p, text)) load_nax_song(p);
  if (name_has(p, kMintEntryName)) load_mint_song(p);
  // Any other entry stays selected for the rows below.
}

bool recognise_nax_mint(Player& p) {
  return file_bytes_are(p, 0, {0x26, 0x00}) || file_bytes_are(p, 0, {0x2A, 0x00}) ||
         file_bytes_are(p, 0, {0x42, 0x00});
}

void handle_nax_mint(Player& p) {
  if (peek_file_byte(p, p.st.file_handle, 0) == 0x42) load_mint_song(p);
  load_nax_song(p);
}

void load_nax_song(Player& p) {
  announce_driver(p, kNaxName, probe_mark(p, kNaxMarks[0]) || probe_mark(p, kNaxMarks[1]));
  nax_mint_tail(p);
}

void load_mint_song(Player& p) {
  announce_driver(p, kMintName, probe_mark(p, kMintMark));
  nax_mint_tail(p);
}

}  // namespace tavik
